#!/usr/bin/env bash
# Installs what is needed, builds, and starts Ombrevo Desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset). Built build/ombrevo; to start it without a screen run: xvfb-run -a build/ombrevo" >&2
  exit 0
fi
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/ombrevo
