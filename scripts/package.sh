#!/usr/bin/env bash
# Makes the installable packages in build-packages/:
#   ombrevo-desktop_<version>_amd64.deb         Debian package (CPack, from the Linux build in build/)
#   Ombrevo-Desktop-<version>-x64-setup.exe     Windows setup program (NSIS, from build-windows/)
# Builds what is missing first (scripts/build.sh, the MinGW-w64 build) and runs lintian on the
# Debian package (errors fail; the warnings are printed).
# Usage: scripts/package.sh [deb|setup|all]   (default all)
# OMBREVO_SETUP_EXE names another executable to package as ombrevo.exe. OMBREVO_SIGN_COMMAND, when
# set, is a command that signs the Windows program named by its last argument in place (for
# example a script around `osslsigncode sign -pkcs12 ... -in "$1" -out "$1.signed"`): it signs
# ombrevo.exe and ombrevo-invoke.exe, the uninstaller and the setup program.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
out=build-packages
source scripts/project-version.sh
version=$(project_version)
mkdir -p "$out"

if [[ $what == deb || $what == all ]]; then
  bash scripts/build.sh build
  rm -rf "$out/cpack"
  cpack --config build/CPackConfig.cmake -B "$PWD/$out/cpack" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; exit 1; }
  deb=$out/ombrevo-desktop_${version}_$(dpkg --print-architecture).deb
  mv "$out/cpack/$(basename "$deb")" "$deb"
  rm -rf "$out/cpack"
  echo "lintian $deb:"
  lintian --fail-on error "$deb" || { echo "lintian reports errors" >&2; exit 1; }
  echo "made $deb ($(du -h "$deb" | cut -f1))"
fi

if [[ $what == setup || $what == all ]]; then
  windows=build-windows
  # The page is compiled into ombrevo.exe; the configure step fetches the WebView2 SDK.
  [[ -f dist/index.html ]] || npm run --silent build
  if [[ ! -f $windows/build.ninja ]]; then
    cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREVO_BUILD_APP=OFF -DOMBREVO_BENCH=OFF \
      -DOMBREVO_WERROR=ON >/dev/null
  fi
  cmake --build "$windows" --target ombrevo ombrevo-invoke
  exe=${OMBREVO_SETUP_EXE:-$windows/ombrevo.exe}
  [[ -f $exe ]] || { echo "error: $exe is missing" >&2; exit 1; }
  # The media of the page build (scripts/build.sh makes them when missing).
  [[ -d public/assets/scenarios ]] || node scripts/make-scenario-media.mjs
  setup=$out/Ombrevo-Desktop-$version-x64-setup.exe
  # The programs without their debugging information, as the Debian package has them.
  staging=$out/setup-files
  rm -rf "$staging" && mkdir -p "$staging"
  x86_64-w64-mingw32-strip -o "$staging/ombrevo.exe" "$exe"
  x86_64-w64-mingw32-strip -o "$staging/ombrevo-invoke.exe" "$windows/ombrevo-invoke.exe"
  defines=(-DVERSION="$version" -DOUTFILE="$PWD/$setup" -DEXE="$PWD/$staging/ombrevo.exe"
    -DMEDIA="$PWD/public/assets" -DICON="$PWD/icons/icon.ico"
    -DINVOKE="$PWD/$staging/ombrevo-invoke.exe" -DSQLITE="$PWD/$(dirname "$exe")/e_sqlite3.dll")
  [[ -f $(dirname "$exe")/WebView2Loader.dll ]] &&
    defines+=(-DLOADER="$PWD/$(dirname "$exe")/WebView2Loader.dll")
  if [[ -n ${OMBREVO_SIGN_COMMAND:-} ]]; then
    for program in "$staging"/*.exe; do $OMBREVO_SIGN_COMMAND "$program"; done
    defines+=(-DSIGN="$OMBREVO_SIGN_COMMAND")
  fi
  makensis -V2 -WX "${defines[@]}" packaging/windows/installer.nsi
  echo "made $setup ($(du -h "$setup" | cut -f1))"
fi
