#!/usr/bin/env bash
# Cross-builds the Windows application for 64-bit Windows with MinGW-w64 (warnings are errors):
# ombrevo.exe (the window, on Edge WebView2, with WebView2Loader.dll and the scenario media
# beside it), ombrevo-invoke.exe and the tests, and runs the tests under Wine, in a Wine prefix
# of the build's own (<build-dir>/wine), never the user's ~/.wine. The configure step fetches
# the WebView2 SDK (NuGet) and the Brotli sources into <build-dir>/deps.
# Usage: tests/drivers/test-windows.sh [build-dir]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib-media.sh # install_scenario_media
build_dir=${1:-build-windows}

npm run --silent build
node scripts/make-scenario-media.mjs

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREVO_BUILD_APP=OFF -DOMBREVO_BENCH=OFF \
  -DOMBREVO_WERROR=ON >/dev/null
cmake --build "$build_dir"

install_scenario_media "$build_dir"

export WINEPREFIX=$(realpath -m "$build_dir/wine") WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  wineboot -i >"$build_dir/wineboot.log" 2>&1 || { cat "$build_dir/wineboot.log"; exit 1; }
fi
ctest --test-dir "$build_dir" --output-on-failure
