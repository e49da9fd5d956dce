#!/usr/bin/env bash
# Builds libsodium for the Windows build: Debian's source package (the same version as the Linux
# build's libsodium-dev), fetched with apt-get's own client from Debian's archive and cross-built
# with MinGW-w64 (autotools) as a static library into <deps-dir>/sodium (include/, lib/libsodium.a), so that
# the executables import nothing more. Idempotent: does nothing when the library is there.
# Usage: scripts/fetch-windows-sodium.sh <deps-dir>
set -euo pipefail
deps_dir=$(realpath -m "${1:?usage: fetch-windows-sodium.sh <deps-dir>}")
prefix=$deps_dir/sodium
[[ -f $prefix/lib/libsodium.a && -f $prefix/include/sodium.h ]] && exit 0

echo "Fetching and cross-building the libsodium sources"
apt_dir=$deps_dir/apt-sodium
mkdir -p "$apt_dir/lists/partial" "$apt_dir/source"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
  "http://deb.debian.org/debian $suite main" >"$apt_dir/sources.list"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
  "http://deb.debian.org/debian-security $suite-security main" >>"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update
(cd "$apt_dir/source" && apt-get "${apt_options[@]}" -qq source --download-only libsodium)
source_dir=$deps_dir/sodium-src
rm -rf "$source_dir"
# With Debian's patches (its security fixes) applied.
dpkg-source --no-check -x "$apt_dir"/source/libsodium_*.dsc "$source_dir" >/dev/null
(
  cd "$source_dir"
  ./autogen.sh -s >"$deps_dir/sodium-autogen.log" 2>&1 || { cat "$deps_dir/sodium-autogen.log" >&2; exit 1; }
  ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking --disable-ssp CC=x86_64-w64-mingw32-gcc-posix >"$deps_dir/sodium-configure.log" 2>&1 ||
    { cat "$deps_dir/sodium-configure.log" >&2; exit 1; }
  make -j"$(nproc)" install >"$deps_dir/sodium-build.log" 2>&1 ||
    { tail -50 "$deps_dir/sodium-build.log" >&2; exit 1; }
)
