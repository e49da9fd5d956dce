#!/usr/bin/env bash
# Checks the Debian package: its contents and dependencies; then installs it on this machine
# (as root), starts /usr/bin/ombrevo-desktop under Xvfb with a private data folder and checks the
# client management screen and the installed media (tests/package/installed-app.test.ts), removes
# the package, and checks that the data folder stays and nothing of the package remains.
# Usage: tests/drivers/test-deb.sh path/to/ombrevo-desktop_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=$(realpath "$1")
package=ombrevo-desktop

source tests/drivers/lib-checks.sh
contains() { grep -qxF -- "$2" <<<"$1"; }

# --- Contents and control fields.
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||')
for path in /usr/bin/ombrevo-desktop /usr/lib/ombrevo-desktop/ombrevo \
  /usr/lib/ombrevo-desktop/ombrevo-invoke \
  /usr/lib/ombrevo-desktop/scenarios/level1.mp4 /usr/lib/ombrevo-desktop/scenarios/level100.mp4 \
  /usr/lib/ombrevo-desktop/scenario-thumbs/level1.png \
  /usr/lib/ombrevo-desktop/scenario-thumbs/level100.png \
  /usr/share/applications/ombrevo-desktop.desktop \
  /usr/share/icons/hicolor/32x32/apps/ombrevo-desktop.png \
  /usr/share/icons/hicolor/128x128/apps/ombrevo-desktop.png \
  /usr/share/icons/hicolor/256x256/apps/ombrevo-desktop.png \
  /usr/share/icons/hicolor/scalable/apps/ombrevo-desktop.svg \
  /usr/share/man/man1/ombrevo-desktop.1.gz \
  /usr/share/doc/ombrevo-desktop/copyright /usr/share/doc/ombrevo-desktop/changelog.gz; do
  check "the package holds $path" contains "$contents" "$path"
done
check "100 scenario videos and 100 thumbnails" \
  test "$(grep -cE '^/usr/lib/ombrevo-desktop/scenarios/level[0-9]+\.mp4$' <<<"$contents")" -eq 100 -a \
  "$(grep -cE '^/usr/lib/ombrevo-desktop/scenario-thumbs/level[0-9]+\.png$' <<<"$contents")" -eq 100
check "nothing outside /usr" test -z "$(grep -vE '^/usr(/|$)|^/?$' <<<"$contents")"
check "nothing in the build's folders" test -z "$(grep -E '/(work|root|home|tmp)/' <<<"$contents")"
depends=$(dpkg-deb --field "$deb" Depends)
for dependency in libqt6webenginecore6 libqt6webenginewidgets6 libqt6webenginecore6-bin \
  qt6-qpa-plugins libbrotli1; do
  check "Depends names $dependency" grep -qE "(^|, )$dependency( |,|$)" <<<"$depends"
done
check "the package has no maintainer scripts" \
  test -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm')"

# --- Install, start, remove.
root=$(mktemp -d "${TMPDIR:-/tmp}/ombrevo-deb-test-XXXXXX")
data=$root/data/com.ombrevo.desktop
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
remove_package() {
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    apt_get purge "$package" >"$root/apt-remove.log" 2>&1 || cat "$root/apt-remove.log"
  fi
}
trap 'remove_package; rm -rf "$root"' EXIT

installed_before=$(dpkg-query -W -f='${Package}\n' | sort)
apt_get install --no-install-recommends "$deb" >"$root/apt-install.log" 2>&1 ||
  { cat "$root/apt-install.log"; exit 1; }
check "apt-get installed the package" dpkg-query -W "$package"
check "apt-get removed nothing" test -z "$(comm -23 <(echo "$installed_before") \
  <(dpkg-query -W -f='${Package}\n' | sort))"
check "the launcher is on the PATH" test "$(command -v ombrevo-desktop)" = /usr/bin/ombrevo-desktop
check "the executable finds every library" test -z "$(ldd /usr/lib/ombrevo-desktop/ombrevo | grep 'not found')"

status=0
OMBREVO_APP_ROOT=$root npx vitest run --config tests/package/vitest.config.ts || status=$?
check "the installed application shows the client management screen" test "$status" -eq 0
check "the application wrote its data into the private folder" test -s "$data/device-uuid.txt"
find "$data" -type f -exec sha256sum {} + | sort >"$root/data.before"

# Purge: the strongest removal there is.
apt_get purge "$package" >"$root/apt-remove.log" 2>&1 || { cat "$root/apt-remove.log"; exit 1; }
check "the package is gone" test -z "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep ' installed')"
left=()
for path in $contents; do
  [[ $path == /usr/lib/ombrevo-desktop* || $path == */ombrevo-desktop* ]] && [[ -e $path ]] && left+=("$path")
done
check "nothing of the package remains (${left[*]:-none})" test ${#left[@]} -eq 0
check "no installation folder remains" test ! -e /usr/lib/ombrevo-desktop -a ! -e /usr/share/doc/ombrevo-desktop
find "$data" -type f -exec sha256sum {} + | sort >"$root/data.after"
check "the data folder stays, every file byte for byte" cmp -s "$root/data.before" "$root/data.after"
check "the stored client is still there" grep -q 'Dana Installed' "$data/desktop-state.json"

finish_checks package "Debian package"
