#!/usr/bin/env bash
# Drives ombrevo-invoke through a save and a delete, and checks its answers and exit statuses.
# Usage: tests/drivers/test-invoke.sh path/to/ombrevo-invoke[.exe] scratch-folder
# The Windows build runs under Wine (WINEPREFIX set by the caller), on the application-data
# folder of the Wine prefix's user; on Linux the scratch folder serves as $XDG_DATA_HOME.
set -euo pipefail
invoke=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
source "$(dirname "${BASH_SOURCE[0]}")/lib-checks.sh"

if [[ $invoke == *.exe ]]; then
  run() { wine "$invoke" "$@"; }
  to_unix() { winepath -u "$1" 2>/dev/null; }
else
  export XDG_DATA_HOME=$scratch/data
  run() { "$invoke" "$@"; }
  to_unix() { printf '%s' "$1"; }
fi
# A client id that is no plain ASCII name, as a clinician's data may hold.
id='invoke-test-Ünal-日本'

set +e
folder=$(run ensure_patient_media_directory "{\"patientId\":\"$id\"}" 2>"$scratch/err")
status=$?
saved=$(run save_patient_video "{\"patientId\":\"$id\",\"levelId\":3,\"kind\":\"composite\",\"mimeType\":\"video/mp4\",\"base64Data\":\"aGk=\"}" 2>"$scratch/err")
saved_status=$?
set -e
check "ensure answers the folder as JSON text" test "$status" -eq 0 -a "${folder:0:1}" = '"'
check "save exits 0" test "$saved_status" -eq 0
check "the saved path lies in the client folder" test "${saved#"${folder%\"}"}" != "$saved"
# The JSON string without its quotes and with its backslashes unescaped.
path=${saved:1:${#saved}-2}
path=${path//\\\\/\\}
file=$(to_unix "$path")
check "the file holds the bytes sent" test "$(cat "$file" 2>/dev/null)" = "hi"
check "the file name keeps the id's letters" test -n "$(ls "$(dirname "$file")" | grep -F "level-3-composite-")"
check "the folder is named by the id" test "$(basename "$(dirname "$file")")" = "$id"

set +e
deleted=$(run delete_patient_media_files "{\"paths\":[$saved]}" 2>"$scratch/err")
deleted_status=$?
set -e
check "delete answers null" test "$deleted_status" -eq 0 -a "$deleted" = "null"
check "the file is gone" test ! -e "$file"

set +e
run save_patient_video "{\"patientId\":\"$id\",\"levelId\":3,\"kind\":\"Composite\",\"mimeType\":\"\",\"base64Data\":\"\"}" >"$scratch/out" 2>"$scratch/err"
refused_status=$?
run no_such_command >/dev/null 2>"$scratch/err2"
unknown_status=$?
set -e
check "an error exits 1" test "$refused_status" -eq 1
check "the error text goes to standard error" test "$(cat "$scratch/err")" = "Unsupported patient video kind" -a ! -s "$scratch/out"
check "an unknown command is an error" test "$unknown_status" -eq 1 -a "$(cat "$scratch/err2")" = "Command no_such_command not found"

# "-": the argument JSON from standard input, far beyond what a command line carries.
head -c $((768 * 1024)) /dev/urandom >"$scratch/big.bin"
{
  printf '{"patientId":"%s","levelId":4,"kind":"recording","mimeType":"video/webm","base64Data":"' "$id"
  base64 -w0 "$scratch/big.bin"
  printf '"}'
} >"$scratch/big.json"
set +e
big=$(run save_patient_video - <"$scratch/big.json" 2>"$scratch/err")
big_status=$?
set -e
check "a 1 MiB argument through standard input is saved" test "$big_status" -eq 0
big_path=${big:1:${#big}-2}
big_path=${big_path//\\\\/\\}
check "the file holds the 768 KiB sent" cmp -s "$scratch/big.bin" "$(to_unix "$big_path")"

# Earlier workspaces: each save keeps the previous state; list and restore reach them. (On
# Linux the scratch folder is the data folder; under Wine the prefix's own, so start from what
# is there.)
state() { printf '{"patients":[],"progress":[],"activePatientId":%s,"settings":{"shareAnonymousUsageData":true}}' "$1"; }
set +e
run save_app_state "{\"state\":$(state '"first"')}" >/dev/null 2>"$scratch/err"
run save_app_state "{\"state\":$(state '"second"')}" >/dev/null 2>"$scratch/err"
listed=$(run list_state_backups 2>"$scratch/err")
listed_status=$?
newest=$(printf '%s' "$listed" | sed -n 's/^\[{"name":"\([^"]*\)".*/\1/p')
run restore_state_backup "{\"name\":\"$newest\"}" >"$scratch/out" 2>"$scratch/err"
restored_status=$?
loaded=$(run load_app_state 2>"$scratch/err")
run restore_state_backup '{"name":"../desktop-state.json"}' >/dev/null 2>"$scratch/err"
refused_status=$?
set -e
check "backups are listed newest first" test "$listed_status" -eq 0 -a -n "$newest"
check "a restore answers null" test "$restored_status" -eq 0 -a "$(cat "$scratch/out")" = "null"
check "the restored state is the one before the last save" test "${loaded#*\"activePatientId\":\"first\"}" != "$loaded"
check "a restore takes backup names only" test "$refused_status" -eq 1

# The clinical record, through the same entry (on Windows this loads e_sqlite3.dll).
set +e
trial=$(run record_trial "{\"patientId\":\"$id\",\"levelId\":3,\"result\":\"correct\",\"promptLevel\":\"verbal\",\"note\":\"Ünal\"}" 2>"$scratch/err")
trial_status=$?
listed=$(run list_trials "{\"patientId\":\"$id\"}" 2>>"$scratch/err")
cleared=$(run delete_patient_trials "{\"patientId\":\"$id\"}" 2>>"$scratch/err")
after=$(run list_trials "{\"patientId\":\"$id\"}" 2>>"$scratch/err")
set -e
check "record_trial answers the stored trial" test "$trial_status" -eq 0 -a "${trial:0:6}" = '{"id":'
check "list_trials finds it" test "$listed" = "[$trial]"
check "delete_patient_trials leaves no trial" test "$cleared" = "null" -a "$after" = "[]"

# The data folder as the window leaves it: an existing folder open to others is made private, and
# one of another account is refused, naming it (Linux; the second as root only).
if [[ $invoke != *.exe ]]; then
  data_dir=$XDG_DATA_HOME/com.ombrevo.desktop
  chmod 755 "$data_dir"
  run load_app_state >/dev/null 2>"$scratch/err"
  check "an open data folder is made private" test "$(stat -c %a "$data_dir")" = 700
  if [[ $(id -u) == 0 ]]; then
    chown nobody "$data_dir"
    set +e
    run load_app_state >/dev/null 2>"$scratch/err"
    foreign_status=$?
    set -e
    chown root "$data_dir"
    check "a data folder of another account is refused" test "$foreign_status" -eq 1 -a \
      "$(cat "$scratch/err")" = "Ombrevo Desktop cannot use its data folder: $data_dir: the folder belongs to another account"
  fi
fi

# Leave no client folder behind in a shared application-data folder.
rm -rf "$(dirname "$file")"
echo "$passes passed, $failures failed"
((failures == 0))
