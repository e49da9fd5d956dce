#!/usr/bin/env bash
# Builds the page, the scenario demo media (when missing) and the host: <build-dir>/ombrevo,
# with the scenario media installed beside it.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-media.sh # install_scenario_media
build_dir=${1:-build}
shift || true

npm run --silent build
node scripts/make-scenario-media.mjs

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir"

install_scenario_media "$build_dir"
