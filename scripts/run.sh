#!/usr/bin/env bash
# Installs what is needed, builds, and starts Ombrevo Desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

# Desktop entry, so that the application shows in the desktop's menus with its icon.
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
exec_line="$PWD/build/ombrevo"
[[ $(id -u) -eq 0 ]] && exec_line="env QTWEBENGINE_DISABLE_SANDBOX=1 $exec_line"
cat >"$applications/ombrevo-desktop.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Ombrevo Desktop
Comment=Ombrevo clinician desktop edition
Exec=$exec_line
Icon=$PWD/icons/128x128.png
Terminal=false
Categories=Education;MedicalSoftware;
StartupWMClass=ombrevo
EOF

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset); built build/ombrevo. To start it without a screen: xvfb-run -a env QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu build/ombrevo" >&2
  exit 0
fi
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/ombrevo
