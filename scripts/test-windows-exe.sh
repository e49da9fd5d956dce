#!/usr/bin/env bash
# Checks build-windows/ombrevo.exe as a Windows user would meet it, under Wine (which has no
# WebView2 runtime): the process ends with status 101 and the failure on standard error within
# a few seconds, leaving no window (its window opens only once the web view's
# environment exists); the file is of the GUI subsystem and imports nothing but
# the system's DLLs, all KnownDLLs (the WebView2 loader and bcrypt are loaded at run time, not
# imported).
# Usage: scripts/test-windows-exe.sh <ombrevo.exe>   (WINEPREFIX set by the caller)
set -uo pipefail
exe=$(realpath "${1:?usage: test-windows-exe.sh <ombrevo.exe>}")
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers" ||
  fail "subsystem is not 2 (Windows GUI): $(grep '^Subsystem' <<<"$headers")"
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|bcrypt|version|msvcrt|ucrtbase|ws2_32|comctl32|api-ms-win-[a-z0-9-]+)\.dll$'
# A DLL beside the executable is found before the system's for any import that is not one of
# the KnownDLLs; comctl32 is bound by the manifest to the system's side-by-side assembly.
known_dlls='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|msvcrt|ws2_32|comctl32)\.dll$'
while read -r dll; do
  grep -Eiq "$system_dlls" <<<"$dll" || fail "imports a DLL that is not the system's: $dll"
  grep -Eiq "$known_dlls" <<<"$dll" || fail "imports a DLL that is no KnownDLL: $dll"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(date +%s.%N)
# The time is printed as a figure; the timeout only catches a process that never ends.
timeout 60 wine "$exe" >"$work/out" 2>"$work/err"
status=$?
ended=$(date +%s.%N)
seconds=$(awk "BEGIN { printf \"%.1f\", $ended - $started }")
[[ $status == 101 ]] || fail "exit status $status, expected 101 (stderr: $(cat "$work/err"))"
grep -q '^error while running Ombrevo Desktop: .' "$work/err" ||
  fail "no failure message on standard error: $(cat "$work/err")"
echo "ombrevo.exe under Wine: status $status after $seconds s: $(head -1 "$work/err")"

echo "$((failures < 4 ? 4 - failures : 0)) passed, $failures failed"
((failures == 0))
