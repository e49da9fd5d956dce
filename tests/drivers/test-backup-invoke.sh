#!/usr/bin/env bash
# Drives `ombrevo-invoke backup` and `restore` as clinic IT would: the passphrase on the first
# line of standard input, refusals as the window's text on standard error with status 1, the
# refusal while a window holds the data folder, and a backup and a restore killed with SIGKILL
# part-way (nothing under the final name; the data folder whole afterwards).
# Usage: tests/drivers/test-backup-invoke.sh path/to/ombrevo-invoke scratch-folder
set -euo pipefail
invoke=$(realpath "$1")
scratch=$(realpath -m "$2")
rm -rf "$scratch"
mkdir -p "$scratch/out"
source "$(dirname "${BASH_SOURCE[0]}")/lib-checks.sh"
# Waits until the command "$@" succeeds: the tests wait for states, not for time.
wait_for() {
  until "$@"; do sleep 0.01; done
}
passphrase='Ünal correct horse battery'
source_home=$scratch/anna
target_home=$scratch/ben
src=$source_home/com.ombrevo.desktop
dst=$target_home/com.ombrevo.desktop
run_at() { # home, invoke arguments...
  local home=$1
  shift
  XDG_DATA_HOME=$home "$invoke" "$@"
}
digest_of() { (cd "$1" && find . -type f ! -name instance.lock -print0 | sort -z | xargs -0 sha256sum); }

id=0b1c6d2e-0000-4000-8000-000000000001
mkdir -p "$src/patients/$id"
printf 'take' >"$src/patients/$id/level-1-composite-1.webm"
# A large take, sparse, so that a backup runs long enough to be killed part-way.
truncate -s 600M "$src/patients/$id/level-2-composite-2.webm"
printf 'end' >>"$src/patients/$id/level-2-composite-2.webm"
cat >"$src/desktop-state.json" <<JSON
{"patients":[{"id":"$id","name":"Ünal","notes":"","createdAt":"t","updatedAt":"t"}],"progress":[{"patientId":"$id","levelId":1,"completed":true,"compositePath":"$src/patients/$id/level-1-composite-1.webm"}]}
JSON
run_at "$source_home" record_trial "{\"patientId\":\"$id\",\"levelId\":1,\"result\":\"correct\",\"promptLevel\":\"verbal\"}" >/dev/null
run_at "$target_home" get_or_create_device_uuid >"$scratch/device"

set +e
printf '%s\n' "$passphrase" | run_at "$source_home" backup "{\"destination\":\"$scratch/out\"}" >"$scratch/written" 2>"$scratch/err"
backup_status=$?
set -e
file=$(ls "$scratch"/out/*.ombrevo-backup 2>/dev/null | head -1)
check "backup exits 0 and prints the file and its summary" \
  test "$backup_status" -eq 0 -a -n "$file" -a "$(grep -c "\"path\":\"$file\".*\"clients\":1,\"trials\":1,\"videos\":2" "$scratch/written")" = 1
check "the backup file is private" test "$(stat -c %a "$file")" = 600
check "the passphrase is in no file" test -z "$(grep -rlF "$passphrase" "$scratch" 2>/dev/null)"

restore() { # home, passphrase, file; answer in $scratch/out.json and $scratch/err
  printf '%s\n' "$2" | run_at "$1" restore "{\"source\":\"$3\"}" >"$scratch/out.json" 2>"$scratch/err"
}
before=$(digest_of "$dst")
set +e
restore "$target_home" 'not the passphrase' "$file"
wrong_status=$?
head -c 4000 "$file" >"$scratch/cut.ombrevo-backup"
restore "$target_home" "$passphrase" "$scratch/cut.ombrevo-backup"
cut_status=$?
cp "$file" "$scratch/flipped.ombrevo-backup"
printf '\x00' | dd of="$scratch/flipped.ombrevo-backup" bs=1 seek=5000 conv=notrunc status=none
restore "$target_home" "$passphrase" "$scratch/flipped.ombrevo-backup"
flipped_status=$?
flipped_error=$(cat "$scratch/err")
set -e
check "a wrong passphrase is refused with status 1" test "$wrong_status" -eq 1
check "a cut file is refused as damaged" test "$cut_status" -eq 1
check "a changed byte is refused as damaged" test "$flipped_status" -eq 1 -a \
  "$flipped_error" = "This backup is damaged and cannot be restored. Nothing on this computer was changed."
check "the refusals changed nothing" test "$(digest_of "$dst")" = "$before" -a "$(ls "$target_home")" = com.ombrevo.desktop

# A window holds the data folder: restore and restore_state_backup both refuse.
exec 9>"$dst/instance.lock"
flock -n 9
set +e
restore "$target_home" "$passphrase" "$file"
held_status=$?
held_error=$(cat "$scratch/err")
run_at "$target_home" restore_state_backup '{"name":"desktop-state-20261214T214000Z.json"}' >/dev/null 2>"$scratch/err2"
held_state_status=$?
set -e
exec 9>&-
check "restore refuses while a window is open" test "$held_status" -eq 1 -a "$held_error" = "Close Ombrevo Desktop first."
check "restore_state_backup refuses while a window is open" test "$held_state_status" -eq 1 -a "$(cat "$scratch/err2")" = "Close Ombrevo Desktop first."

# Killed part-way through a restore: the data folder is still the old one, whole.
XDG_DATA_HOME=$target_home "$invoke" restore "{\"source\":\"$file\"}" <<<"$passphrase" >/dev/null 2>&1 &
pid=$!
staged_big() { compgen -G "$target_home/com.ombrevo.desktop.restoring-*/patients/$id/level-2-composite-2.webm" >/dev/null; }
wait_for staged_big
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
run_at "$target_home" load_app_state >/dev/null
check "a killed restore leaves the old data folder whole" test "$(digest_of "$dst")" = "$before"

set +e
restore "$target_home" "$passphrase" "$file"
restored_status=$?
set -e
check "restore exits 0 and names the folder set aside" test "$restored_status" -eq 0 -a \
  -n "$(grep -F "\"keptAside\":\"$target_home/com.ombrevo.desktop.before-restore-" "$scratch/out.json")"
check "what a killed restore left is gone" test -z "$(compgen -G "$target_home/*.restoring-*")"
loaded=$(run_at "$target_home" load_app_state)
check "the restored takes are named below the new data folder" \
  test "${loaded#*\"compositePath\":\"$dst/patients/$id/level-1-composite-1.webm\"}" != "$loaded"
check "every file came back" cmp -s "$src/patients/$id/level-2-composite-2.webm" "$dst/patients/$id/level-2-composite-2.webm"
check "this computer keeps its device identifier" test "$(run_at "$target_home" get_or_create_device_uuid)" = "$(cat "$scratch/device")"
check "the trial came back" test -n "$(run_at "$target_home" list_trials "{\"patientId\":\"$id\"}" | grep -F '"result":"correct"')"

# Killed part-way through a backup: nothing under the final name; the next run removes the rest.
rm -f "$scratch"/out/*
XDG_DATA_HOME=$source_home "$invoke" backup "{\"destination\":\"$scratch/out\"}" <<<"$passphrase" >/dev/null 2>&1 &
pid=$!
partial_large() {
  local partial
  partial=$(compgen -G "$scratch/out/.ombrevo-backup-*.partial") || return 1
  (($(stat -c %s "$partial") > 64 * 1024 * 1024))
}
wait_for partial_large
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
check "a killed backup leaves no file under the final name" test -z "$(compgen -G "$scratch/out/*.ombrevo-backup")"
truncate -s 0 "$src/patients/$id/level-2-composite-2.webm"
printf '%s\n' "$passphrase" | run_at "$source_home" backup "{\"destination\":\"$scratch/out\"}" >/dev/null
check "the next backup removes the killed one's temporary file" \
  test -z "$(compgen -G "$scratch/out/.ombrevo-backup-*")" -a -n "$(compgen -G "$scratch/out/*.ombrevo-backup")"

[[ $failures -gt 0 ]] || rm -rf "$scratch"
echo "$passes passed, $failures failed"
((failures == 0))
