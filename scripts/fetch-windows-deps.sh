#!/usr/bin/env bash
# Fetches what the Windows window needs and the machine does not carry, into <deps-dir>
# (a folder of the Windows build; never committed):
#   - the WebView2 SDK (NuGet package Microsoft.Web.WebView2, pinned below) with `dotnet restore`
#     of a project file that references nothing else: headers and loader under
#     <deps-dir>/nuget/microsoft.web.webview2/<version>/build/native/;
#   - Debian's source package of Brotli (the decoder of the embedded page; Debian ships it
#     built for Linux only), with apt-get's own client, from Debian's archive.
# Idempotent: does nothing when both are already there.
# Usage: scripts/fetch-windows-deps.sh <deps-dir>
set -euo pipefail
deps_dir=$(realpath -m "${1:?usage: fetch-windows-deps.sh <deps-dir>}")
webview2_version=1.0.2903.40
mkdir -p "$deps_dir"

sdk="$deps_dir/nuget/microsoft.web.webview2/$webview2_version/build/native"
if [[ ! -f $sdk/include/WebView2.h ]]; then
  if ! command -v dotnet >/dev/null; then
    echo "error: the .NET SDK (dotnet) is needed to fetch the WebView2 SDK from NuGet" \
      "(Microsoft.Web.WebView2 $webview2_version); install it and run this again" >&2
    exit 1
  fi
  project="$deps_dir/webview2-sdk"
  mkdir -p "$project"
  cat >"$project/webview2-sdk.csproj" <<CSPROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net$(dotnet --version | cut -d. -f1).0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$webview2_version" />
  </ItemGroup>
</Project>
CSPROJ
  echo "Fetching the WebView2 SDK $webview2_version"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$project/webview2-sdk.csproj" \
    --packages "$deps_dir/nuget" >"$deps_dir/webview2-restore.log" 2>&1 ||
    { cat "$deps_dir/webview2-restore.log" >&2; exit 1; }
fi

brotli="$deps_dir/brotli"
if [[ ! -f $brotli/c/include/brotli/decode.h ]]; then
  echo "Fetching the Brotli sources"
  apt_dir="$deps_dir/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/source"
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "http://deb.debian.org/debian $suite main" >"$apt_dir/sources.list"
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" -qq update
  (cd "$apt_dir/source" && apt-get "${apt_options[@]}" -qq source --download-only brotli)
  rm -rf "$brotli" && mkdir -p "$brotli"
  tar -xzf "$apt_dir"/source/brotli_*.orig.tar.gz -C "$brotli" --strip-components=1
fi
