#!/usr/bin/env bash
# Checks build-windows/ombrevo.exe as a Windows user would meet it, under Wine (which has no
# WebView2 runtime). With its standard error redirected: the process ends with status 101 and the
# failure on standard error within a few seconds; the file is of the GUI subsystem and imports
# nothing but the system's DLLs, all KnownDLLs (the WebView2 loader and bcrypt are loaded at
# run time, not imported).
# Started as the Start menu starts it (no standard handles; window_probe.exe), on an X screen of
# 1366x768 and of 1280x720: its window opens inside the screen, then a dialog titled
# "Ombrevo Desktop" names the missing runtime and how to get it; a second start meanwhile hands
# over and ends with 0; Enter on the dialog ends the first with 101.
# Usage: tests/drivers/test-windows-exe.sh <ombrevo.exe> <window_probe.exe>   (WINEPREFIX set by the caller)
set -uo pipefail
exe=$(realpath "${1:?usage: test-windows-exe.sh <ombrevo.exe> <window_probe.exe>}")
probe=$(realpath "${2:?usage: test-windows-exe.sh <ombrevo.exe> <window_probe.exe>}")
passed=0
failures=0
check() { # description command...
  if "${@:2}"; then passed=$((passed + 1)); else echo "FAILED: $1" >&2; failures=$((failures + 1)); fi
}

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
check "subsystem is 2 (Windows GUI): $(grep '^Subsystem' <<<"$headers")" \
  grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers"
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|bcrypt|version|msvcrt|ucrtbase|ws2_32|comctl32|api-ms-win-[a-z0-9-]+)\.dll$'
# A DLL beside the executable is found before the system's for any import that is not one of
# the KnownDLLs; comctl32 is bound by the manifest to the system's side-by-side assembly.
known_dlls='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|msvcrt|ws2_32|comctl32)\.dll$'
while read -r dll; do
  check "imports only the system's DLLs: $dll" grep -Eiq "$system_dlls" <<<"$dll"
  check "imports only KnownDLLs: $dll" grep -Eiq "$known_dlls" <<<"$dll"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

work=$(mktemp -d)
xvfb=
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
started=$(date +%s.%N)
# The time is printed as a figure; the timeout only catches a process that never ends.
timeout 60 wine "$exe" >"$work/out" 2>"$work/err"
status=$?
ended=$(date +%s.%N)
seconds=$(awk "BEGIN { printf \"%.1f\", $ended - $started }")
check "exit status $status, expected 101 (stderr: $(cat "$work/err"))" test "$status" = 101
check "failure message on standard error: $(cat "$work/err")" \
  grep -q '^error while running Ombrevo Desktop: .' "$work/err"
echo "ombrevo.exe under Wine: status $status after $seconds s: $(head -1 "$work/err")"

# Waits (at most a minute) until `file` holds a line matching `pattern`.
wait_for_line() { # file pattern
  for _ in $(seq 600); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# Inside the screen: "<x> <y> <width> <height>" within "<screen width> <screen height>".
inside() { # x y width height screen_width screen_height
  (($1 >= 0 && $2 >= 0 && $1 + $3 <= $5 && $2 + $4 <= $6))
}

for size in 1366x768 1280x720; do
  width=${size%x*} height=${size#*x}
  # The Wine server keeps the desktop of the display it started on: a fresh one for this screen.
  wineserver -w
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  wait_for_line "$work/display" '[0-9]'
  export DISPLAY=:$(head -1 "$work/display")
  : >"$work/probe"
  timeout 150 wine "$probe" "$(winepath -w "$exe")" >"$work/probe" 2>/dev/null &
  probe_pid=$!
  wait_for_line "$work/probe" '^ready'
  report=$(tr -d '\r' <"$work/probe")

  read -r left top right bottom < <(sed -n 's/^window //p' <<<"$report")
  check "$size: the window opens ($report)" test -n "${left:-}"
  check "$size: the window lies inside the screen: $left $top $right $bottom" \
    inside "${left:-0}" "${top:-0}" $((${right:-0} - ${left:-0})) $((${bottom:-0} - ${top:-0})) "$width" "$height"
  main_id= dialog_id=
  for id in $(xdotool search --name '^Ombrevo Desktop$' 2>/dev/null); do
    geometry=$(xwininfo -id "$id")
    x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
    w=$(awk '/Width:/ { print $2 }' <<<"$geometry")
    h=$(awk '/Height:/ { print $2 }' <<<"$geometry")
    if [[ -z $main_id ]] || ((w > main_w)); then
      [[ -n $main_id ]] && dialog_id=$main_id dialog_x=$main_x dialog_y=$main_y dialog_w=$main_w dialog_h=$main_h
      main_id=$id main_x=$x main_y=$y main_w=$w main_h=$h
    else
      dialog_id=$id dialog_x=$x dialog_y=$y dialog_w=$w dialog_h=$h
    fi
  done
  check "$size: X sees the window inside the screen: ${main_x:-?},${main_y:-?} ${main_w:-?}x${main_h:-?}" \
    inside "${main_x:--1}" "${main_y:--1}" "${main_w:-0}" "${main_h:-0}" "$width" "$height"
  check "$size: a dialog titled \"Ombrevo Desktop\"" grep -qx 'dialog Ombrevo Desktop' <<<"$report"
  check "$size: the dialog says the runtime is missing" \
    grep -q '^text error while running Ombrevo Desktop: the Microsoft Edge WebView2 runtime is not installed' <<<"$report"
  check "$size: and how to get it" \
    grep -q "Evergreen WebView2 Runtime from Microsoft's download page, https://developer.microsoft.com/microsoft-edge/webview2/" <<<"$report"

  # A second start while the first shows its dialog hands over to it.
  timeout 60 wine "$exe" >"$work/second.out" 2>&1
  second=$?
  check "$size: a second start hands over and ends with 0 (got $second: $(cat "$work/second.out"))" test "$second" = 0

  # Enter on the dialog (given the focus with a click on its text) ends the first copy.
  if [[ -n $dialog_id ]]; then
    xdotool mousemove $((dialog_x + dialog_w / 2)) $((dialog_y + dialog_h / 4)) click 1 key Return
  fi
  wait_for_line "$work/probe" '^status'
  first=$(tr -d '\r' <"$work/probe" | sed -n 's/^status //p')
  check "$size: Enter ends it with status 101 (got ${first:-none})" test "${first:-}" = 101
  wait "$probe_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=
done

echo "$passed passed, $failures failed"
((failures == 0))
