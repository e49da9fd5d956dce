#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  libbrotli-dev brotli nlohmann-json3-dev libsqlite3-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth ffmpeg espeak-ng fonts-dejavu-core fonts-noto-core fonts-noto-cjk chromium imagemagick icnsutils librsvg2-bin poppler-utils libxtst6 xdotool
  g++-mingw-w64-x86-64-posix wine wine64
  nsis lintian dpkg-dev iproute2 util-linux
  autoconf automake libtool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build fetches the WebView2 SDK and SQLite from NuGet with the .NET SDK's own client.
if ! command -v dotnet >/dev/null; then
  echo "The .NET SDK (dotnet) is required to fetch the WebView2 SDK and SQLite for the Windows" \
    "build (it comes with this machine image)." >&2
  exit 1
fi

# PowerShell 7 (NuGet's dotnet tool "PowerShell"), which runs the Windows acceptance script's dry
# run in the tests (tests/drivers/test-windows-acceptance.sh finds it here).
powershell_dir=${OMBREVO_POWERSHELL_DIR:-/opt/ombrevo-tools/powershell}
powershell_version=7.6.9
if [[ "$("$powershell_dir/pwsh" -NoProfile -Command '$PSVersionTable.PSVersion.ToString()' 2>/dev/null)" != "$powershell_version" ]]; then
  echo "Installing PowerShell $powershell_version into $powershell_dir"
  rm -rf "$powershell_dir"
  dotnet tool install --tool-path "$powershell_dir" PowerShell --version "$powershell_version" >/dev/null
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js 20 and npm are required (they come with this machine image)." >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f node_modules/.ombrevo-lock || "$(cat node_modules/.ombrevo-lock)" != "$lock_hash" ]]; then
  npm ci --no-audit --no-fund
  echo "$lock_hash" >node_modules/.ombrevo-lock
fi
