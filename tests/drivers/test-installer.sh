#!/usr/bin/env bash
# Drives the Windows setup program under Wine: silent install, the files, shortcuts and the
# "Apps & features" key; the installed ombrevo.exe; the WebView2 runtime found through each of
# its registry values (no download then) and missing with no network (the install completes and
# its log says what it could not do); an upgrade in place; the silent uninstall, which keeps the
# clinician's data byte for byte; and a folder chosen with /D=.
#
# Runs in a network namespace of its own that holds only the loopback interface, so that nothing
# the installer or Wine does can reach another machine; the bootstrapper's address is pointed at
# a closed loopback port besides. The Wine prefix and HOME are the test's own (a copy of a prefix
# made once in <scratch>/../installer-wine-base), never ~/.wine or the user's desktop.
#
# While the installed ombrevo.exe runs (held at its dialog about the missing runtime, on an X
# screen of the test's own), the silent setup program and the silent uninstaller end non-zero and
# change no installed file; once it has ended, both go ahead.
#
# Usage: tests/drivers/test-installer.sh path/to/Ombrevo-Desktop-<version>-x64-setup.exe scratch-folder
# [window_probe.exe] (as root, or wherever `unshare --net --map-root-user` works; the probe,
# default <scratch>/../ombrevo_window_probe.exe, starts the program as the Start menu does).
set -euo pipefail
setup=$(realpath "$1")
scratch=$(realpath -m "$2")
probe=$(realpath -m "${3:-$(dirname "$scratch")/ombrevo_window_probe.exe}")

if [[ ${OMBREVO_IN_NETNS:-} != 1 ]]; then
  if [[ $(id -u) -eq 0 ]]; then netns=(unshare --net); else netns=(unshare --net --map-root-user); fi
  exec "${netns[@]}" env OMBREVO_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
# Before anything runs: no interface but loopback, no route anywhere else.
if ip -o link show | grep -qv ': lo:' || [[ -n $(ip route show) ]]; then
  echo "FAILED: the test's network namespace has more than loopback; not running the installer" >&2
  exit 1
fi

closed_url=http://127.0.0.1:9/
base=$(dirname "$scratch")/installer-wine-base
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$scratch/home
rm -rf "$scratch"
mkdir -p "$HOME"
if [[ ! -f $base/system.reg ]]; then
  echo "Creating the Wine prefix $base (once)"
  rm -rf "$base"
  WINEPREFIX=$base wineboot -i >/dev/null 2>&1
  WINEPREFIX=$base wineserver -w
fi
cp -a "$base" "$scratch/wine"
export WINEPREFIX=$scratch/wine
xvfb=
trap 'wineserver -k 2>/dev/null || true; [[ -z $xvfb ]] || kill "$xvfb" 2>/dev/null || true' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/lib-checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/project-version.sh"
contains() { grep -qF -- "$2" <<<"$1"; }
lacks() { ! grep -qF -- "$2" <<<"$1"; }

# Runs the setup program silently (extra arguments before /D=) and waits for every process of
# the prefix, so that a runtime bootstrapper or a copy of the uninstaller has ended too. The exit
# status is left in $status.
install() {
  status=0
  wine "$setup" /S "/WEBVIEW2_BOOTSTRAPPER_URL=$closed_url" "$@" || status=$?
  wineserver -w
}
uninstall() { # folder (Unix)
  status=0
  wine "$1/uninstall.exe" /S || status=$?
  wineserver -w
}
win_path() { winepath -u "$(wine cmd /c echo "$1" | tr -d '\r')" 2>/dev/null; }
install_log() { iconv -f UTF-16 -t UTF-8 "$1/install.log" 2>/dev/null | tr -d '\r'; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrevo Desktop'
reg_value() { # key, name
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}
entries() { # how many uninstall entries name the product
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -c 'DisplayName.*REG_SZ.*Ombrevo Desktop$' || true
}

app_dir=$(win_path '%LOCALAPPDATA%')/Programs/Ombrevo\ Desktop
data_dir=$(win_path '%APPDATA%')/com.ombrevo.desktop
start_menu=$(win_path '%APPDATA%')/Microsoft/Windows/Start\ Menu/Programs/Ombrevo\ Desktop.lnk
desktop=$(win_path '%USERPROFILE%')/Desktop/Ombrevo\ Desktop.lnk

# --- No runtime, no network: the install completes and says what it could not do.
install
check "silent install without the runtime and without a network exits 0" test "$status" -eq 0
log=$(install_log "$app_dir")
if ! contains "$log" "downloading the bootstrapper from $closed_url"; then
  echo "FAILED: the installer did not take the bootstrapper's address from the command line;" \
    "no further run. Its log:" >&2
  echo "$log" >&2
  exit 1
fi
echo "ok: the download went to the address given on the command line"
check "the log says the download failed" contains "$log" "Could not download the WebView2 runtime bootstrapper"
check "the log says how to get the runtime" \
  contains "$log" "needs the Microsoft Edge WebView2 runtime to open its window. Install the runtime from https://go.microsoft.com/fwlink/p/?LinkId=2124703"
check "the install still finished" contains "$log" "Done."

check "ombrevo.exe is installed" test -f "$app_dir/ombrevo.exe"
check "the WebView2 loader beside it" test -f "$app_dir/WebView2Loader.dll"
check "the clinical record's SQLite beside it" test -f "$app_dir/e_sqlite3.dll"
check "the uninstaller is installed" test -f "$app_dir/uninstall.exe"
check "100 scenario videos beside the executable" test "$(ls "$app_dir/scenarios" | grep -c '^level[0-9]*\.mp4$')" -eq 100
check "100 thumbnails beside the executable" test "$(ls "$app_dir/scenario-thumbs" | grep -c '^level[0-9]*\.png$')" -eq 100
check "the videos are the build's" cmp -s "$app_dir/scenarios/level42.mp4" "$(dirname "$0")/../../public/assets/scenarios/level42.mp4"
check "Start-menu shortcut" test -f "$start_menu"
check "desktop shortcut" test -f "$desktop"
check "uninstall entry: DisplayName" test "$(reg_value "$uninstall_key" DisplayName)" = "Ombrevo Desktop"
check "uninstall entry: DisplayVersion" test "$(reg_value "$uninstall_key" DisplayVersion)" = "$(project_version)"
check "uninstall entry: Publisher" test "$(reg_value "$uninstall_key" Publisher)" = "ombrevo"
install_location=$(reg_value "$uninstall_key" InstallLocation)
check "uninstall entry: InstallLocation" test "$(winepath -u "$install_location" 2>/dev/null)" = "$app_dir"
check "uninstall entry: DisplayIcon" test "$(reg_value "$uninstall_key" DisplayIcon)" = "\"$install_location\\ombrevo.exe\",0"
check "uninstall entry: UninstallString" test "$(reg_value "$uninstall_key" UninstallString)" = "\"$install_location\\uninstall.exe\""
check "uninstall entry: QuietUninstallString" test "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$install_location\\uninstall.exe\" /S"
size=$(reg_value "$uninstall_key" EstimatedSize)
check "uninstall entry: EstimatedSize in KiB ($size)" test $((size)) -gt 10000

status=0
(cd "$HOME" && timeout 120 wine "$app_dir/ombrevo.exe" >"$scratch/app.out" 2>"$scratch/app.err") ||
  status=$?
check "the installed ombrevo.exe ends with status 101 without the runtime (got $status)" test "$status" -eq 101
check "and says why" grep -q '^error while running Ombrevo Desktop: ' "$scratch/app.err"

# --- The runtime registered in each documented place: no download (each run is an upgrade).
mkdir -p "$data_dir"
printf '{"patients":[{"id":"a","name":"Ünal"}],"progress":[],"activePatientId":null}\r\n' >"$data_dir/desktop-state.json"
cp "$data_dir/desktop-state.json" "$scratch/state.orig"
client='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
for key in "HKLM\\Software\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\$client" \
  "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\$client"; do
  wine reg add "$key" /v pv /t REG_SZ /d 131.0.2903.99 /f >/dev/null 2>&1
  install
  log=$(install_log "$app_dir")
  check "runtime in $key: found" contains "$log" "WebView2 runtime 131.0.2903.99 found."
  check "runtime in $key: no download" lacks "$log" "downloading"
  wine reg delete "$key" /f >/dev/null 2>&1
done
# "0.0.0.0" is what a removed runtime leaves behind: it counts as missing.
wine reg add "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\$client" /v pv /t REG_SZ /d 0.0.0.0 /f >/dev/null 2>&1
install
check "a runtime version 0.0.0.0 counts as missing" contains "$(install_log "$app_dir")" "downloading the bootstrapper from $closed_url"

check "installing again leaves one uninstall entry" test "$(entries)" -eq 1
check "the upgrade left the installed files in place" test -f "$app_dir/ombrevo.exe" -a -f "$app_dir/scenarios/level1.mp4"
check "the upgrade kept the clinician's data" cmp -s "$data_dir/desktop-state.json" "$scratch/state.orig"

# --- A running copy: neither the setup program nor the uninstaller touches its files.
installed_files() { (cd "$app_dir" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
# Starts the installed program held at its dialog (no runtime here), as the Start menu starts it.
start_held_copy() {
  : >"$scratch/probe"
  wine "$probe" "$(winepath -w "$app_dir/ombrevo.exe")" >"$scratch/probe" 2>/dev/null &
  probe_pid=$!
  for _ in $(seq 600); do
    grep -q '^ready' "$scratch/probe" && break
    sleep 0.1
  done
}
stop_held_copy() {
  kill "$probe_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  wineserver -w
}
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  grep -q '[0-9]' "$scratch/display" && break
  sleep 0.1
done
export DISPLAY=:$(head -1 "$scratch/display")
wineserver -w
before=$(installed_files)
start_held_copy
check "the installed program runs, held at its dialog" grep -q '^dialog Ombrevo Desktop' "$scratch/probe"
status=0
wine "$setup" /S "/WEBVIEW2_BOOTSTRAPPER_URL=$closed_url" || status=$?
check "the silent setup program refuses while the program runs (status $status)" test "$status" -eq 5
check "and leaves every installed file byte for byte" test "$(installed_files)" = "$before"
status=0
# In place (_?=), so that the status is the uninstaller's own and not that of its launcher.
# From a batch file, which hands the folder's blank on unquoted, as _?= takes it.
app_dir_windows=$(winepath -w "$app_dir")
printf '@start "" /wait "%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' \
  "$app_dir_windows" "$app_dir_windows" >"$scratch/uninstall-in-place.bat"
wine cmd /c "$(winepath -w "$scratch/uninstall-in-place.bat")" || status=$?
check "the silent uninstaller refuses while the program runs (status $status)" test "$status" -eq 5
check "and leaves every installed file byte for byte" test "$(installed_files)" = "$before"
check "and the uninstall entry" test "$(entries)" -eq 1
stop_held_copy
install
check "once it has ended, the same upgrade succeeds (status $status)" test "$status" -eq 0
check "and says so in its log" contains "$(install_log "$app_dir")" "Done."
kill "$xvfb" 2>/dev/null || true
xvfb=
unset DISPLAY

# --- Silent uninstall: program files, shortcuts and key gone; the data stays byte for byte.
uninstall "$app_dir"
check "silent uninstall exits 0" test "$status" -eq 0
check "the program folder is gone" test ! -e "$app_dir"
check "the Start-menu shortcut is gone" test ! -e "$start_menu"
check "the desktop shortcut is gone" test ! -e "$desktop"
check "the uninstall entry is gone" test "$(entries)" -eq 0
check "desktop-state.json survives byte for byte" cmp -s "$data_dir/desktop-state.json" "$scratch/state.orig"

# --- /D=: another folder; a file of someone else's there survives the uninstall. (No blank in
# the folder's name: Wine would quote the argument, and /D= takes no quotes.)
other='C:\Apps\OmbrevoDesktop'
other_dir=$(winepath -u "$other")
mkdir -p "$other_dir"
echo keep >"$other_dir/notes.txt"
install "/D=$other"
check "/D= installs into the given folder" test -f "$other_dir/ombrevo.exe" -a -d "$other_dir/scenarios"
check "/D= is the entry's InstallLocation" test "$(reg_value "$uninstall_key" InstallLocation)" = "$other"
check "/D= leaves the default folder alone" test ! -e "$app_dir"
uninstall "$other_dir"
check "uninstall from the /D= folder removes the program" test ! -e "$other_dir/ombrevo.exe" -a ! -e "$other_dir/scenarios"
check "and keeps a file that is not the program's" test -f "$other_dir/notes.txt"
check "the data still survives" cmp -s "$data_dir/desktop-state.json" "$scratch/state.orig"

finish_checks "installer"
