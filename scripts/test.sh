#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: formatting and lint, the host's
# GoogleTest suites (plain, sanitized, and the window under Xvfb), the Windows cross build of the
# core and its tests under Wine, bounded fuzzing,
# the page's Vitest suites, the page in Chromium, the real application window, and the two
# packages (the Debian package installed on this machine, the Windows setup program under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

step() { printf '\n==== %s\n' "$*"; }

step "format and lint"
git ls-files -- '*.cc' '*.h' | xargs -r clang-format --dry-run --Werror
bash scripts/check-platform.sh
npm run --silent lint
npm run --silent typecheck

step "build (warnings are errors)"
bash scripts/build.sh build -DOMBREVO_WERROR=ON

step "host tests"
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j2

step "host tests with address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMBREVO_SANITIZE=ON -DOMBREVO_BUILD_APP=OFF -DOMBREVO_WERROR=ON >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j2 -L 'core|server'

step "Windows build (MinGW-w64) and its tests under Wine"
bash tests/drivers/test-windows.sh build-windows

step "the Windows acceptance script, in its dry run (PowerShell 7)"
bash tests/drivers/test-windows-acceptance.sh

step "fuzzing (bounded)"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREVO_FUZZ=ON -DOMBREVO_BUILD_APP=OFF >/dev/null
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure -L fuzz

step "page unit tests"
npm run --silent test

step "page in Chromium"
npm run --silent test:browser

step "real application window"
npm run --silent test:app

step "packages: the Debian package (installed here) and the Windows setup program (under Wine)"
bash scripts/package.sh
source scripts/project-version.sh
version=$(project_version)
bash tests/drivers/test-deb.sh "build-packages/ombrevo-desktop_${version}_$(dpkg --print-architecture).deb"
bash tests/drivers/test-installer.sh "build-packages/Ombrevo-Desktop-$version-x64-setup.exe" build-windows/installer-test
