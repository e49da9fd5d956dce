#!/usr/bin/env bash
# Drives ombrevo-invoke through a save and a delete, and checks its answers and exit statuses.
# Usage: scripts/test-invoke.sh path/to/ombrevo-invoke[.exe] scratch-folder
# The Windows build runs under Wine (WINEPREFIX set by the caller), on the application-data
# folder of the Wine prefix's user; on Linux the scratch folder serves as $XDG_DATA_HOME.
set -euo pipefail
invoke=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
check() { # name, condition...
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else
    echo "FAILED: $name"
    failures=$((failures + 1))
  fi
}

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

# Leave no client folder behind in a shared application-data folder.
rm -rf "$(dirname "$file")"
echo "$((14 - failures)) passed, $failures failed"
((failures == 0))
