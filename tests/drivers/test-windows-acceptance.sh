#!/usr/bin/env bash
# Runs tests/drivers/windows-acceptance.ps1 in its dry run (stand-ins for the installer, the executable
# and the machine) with PowerShell 7 (scripts/install-deps.sh installs it): with nothing at fault
# every check passes; with each stand-in fault exactly that check fails and the script ends
# non-zero. Its text is also held to what Windows PowerShell 5.1 parses: none of the operators
# that came with PowerShell 7 (?? ??= ?. ?[] && || and the ternary ?:).
set -uo pipefail
cd "$(dirname "$0")/../.."
pwsh=${OMBREVO_POWERSHELL_DIR:-/opt/ombrevo-tools/powershell}/pwsh
script=tests/drivers/windows-acceptance.ps1
[[ -x $pwsh ]] || { echo "FAILED: no PowerShell 7 at $pwsh (run scripts/install-deps.sh)" >&2; exit 1; }
source tests/drivers/lib-checks.sh

newer_syntax=$(OMBREVO_PS_SCRIPT=$(realpath "$script") "$pwsh" -NoProfile -Command '
  $tokens = $null; $errors = $null
  [void][System.Management.Automation.Language.Parser]::ParseFile($env:OMBREVO_PS_SCRIPT, [ref]$tokens, [ref]$errors)
  $errors | ForEach-Object { "parse error: " + $_.Message }
  $newer = "QuestionQuestion", "QuestionQuestionEquals", "QuestionDot", "QuestionLBracket", "AndAnd", "OrOr", "QuestionMark"
  $tokens | Where-Object { $newer -contains $_.Kind.ToString() } | ForEach-Object { "line " + $_.Extent.StartLineNumber + ": " + $_.Text }
' 2>&1)
check "the script keeps to what PowerShell 5.1 parses${newer_syntax:+: $newer_syntax}" test -z "$newer_syntax"

output=$("$pwsh" -NoProfile -File "$script" -DryRun 2>&1)
status=$?
check "the dry run passes every check (status $status)" test "$status" -eq 0
check "and ends with its one summary line" test "$(tail -1 <<<"$output")" = "10 passed, 0 failed"

# Stand-in fault, and the check that must be the only one to fail.
faults=(
  "install|the setup program installs silently for this user"
  "window|the window lies inside the work area"
  "f5|F5 does not reload the page"
  "handover|a second start hands over and ends with 0"
  "lock|a killed copy's lock is taken over at once"
  "uninstall|the uninstall keeps the clinician's data byte for byte"
  "suite|the real-window suite passes against the installed program"
)
for entry in "${faults[@]}"; do
  fault=${entry%%|*} name=${entry#*|}
  output=$("$pwsh" -NoProfile -File "$script" -DryRun -DryRunFault "$fault" 2>&1)
  status=$?
  failed=$(grep '^FAILED: ' <<<"$output")
  check "$fault: the script ends non-zero (status $status)" test "$status" -ne 0
  check "$fault: \"$name\" fails" grep -qF "FAILED: $name" <<<"$failed"
  # A failed install leaves nothing to check further; every other fault fails one check alone.
  if [[ $fault != install ]]; then
    check "$fault: nothing else fails ($failed)" test "$(grep -c . <<<"$failed")" -eq 1
    check "$fault: the summary counts it" test "$(tail -1 <<<"$output")" = "9 passed, 1 failed"
  fi
done

finish_checks "Windows acceptance script (dry run)"
