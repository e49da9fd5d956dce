#!/usr/bin/env bash
# Prints figures for backups and restores through ombrevo-invoke: time against cat of the same
# bytes to the same place (each flushed to disk), the host's peak resident memory against an idle
# command, with <media-MiB> of media (default 2048, sparse files) and with 20 MiB, and the time
# of the key derivation alone (a restore refused for its passphrase).
# Usage: bench/bench-backup.sh path/to/ombrevo-invoke scratch-folder [media-MiB]
set -euo pipefail
invoke=$(realpath "$1")
scratch=$(realpath -m "$2")
media_mib=${3:-2048}
passphrase='a bench passphrase of some length'

seconds() { # command...: wall seconds, as a decimal
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
peak_kib() { # home, stdin text, invoke arguments...: peak resident KiB of the invoke process
  local home=$1 input=$2
  shift 2
  XDG_DATA_HOME=$home /usr/bin/time -f %M -o "$scratch/rss" "$invoke" "$@" <<<"$input" >/dev/null
}

run_case() { # MiB of media
  local mib=$1
  rm -rf "$scratch"
  local home=$scratch/src target=$scratch/dst
  local data=$home/com.ombrevo.desktop
  mkdir -p "$data/patients/p" "$scratch/out" "$target"
  local files=4 each=$((mib / 4))
  for i in $(seq 1 $files); do
    # Real bytes at the start, the rest a hole: the same input for both sides.
    head -c $((1024 * 1024)) /dev/urandom >"$data/patients/p/level-$i-composite-1.webm"
    truncate -s "${each}M" "$data/patients/p/level-$i-composite-1.webm"
  done
  printf '{"patients":[],"progress":[]}' >"$data/desktop-state.json"
  sync

  local cat_s backup_s restore_s copy_s idle backup_kib restore_kib
  cat_s=$(seconds bash -c "cat '$data'/patients/p/* >'$scratch/out/cat.bin' && sync '$scratch/out/cat.bin'")
  rm -f "$scratch/out/cat.bin"
  peak_kib "$home" "" get_or_create_device_uuid
  idle=$(cat "$scratch/rss")
  backup_s=$(seconds peak_kib "$home" "$passphrase" backup "{\"destination\":\"$scratch/out\"}")
  backup_kib=$(cat "$scratch/rss")
  local file
  file=$(ls "$scratch"/out/*.ombrevo-backup)
  copy_s=$(seconds bash -c "cat '$file' >'$target/copy.bin' && sync '$target/copy.bin'")
  rm -f "$target/copy.bin"
  restore_s=$(seconds peak_kib "$target" "$passphrase" restore "{\"source\":\"$file\"}")
  restore_kib=$(cat "$scratch/rss")
  printf '%6s MiB media: backup %6.2f s, cat %6.2f s (%.2fx); restore %6.2f s, cat %6.2f s (%.2fx)\n' \
    "$mib" "$backup_s" "$cat_s" "$(echo "$backup_s / $cat_s" | bc -l)" \
    "$restore_s" "$copy_s" "$(echo "$restore_s / $copy_s" | bc -l)"
  # The key derivation takes its 256 MiB for a moment; what is left is the streaming's own.
  local kdf_kib=$((256 * 1024))
  printf '%6s MiB media: peak RSS idle %d KiB; backup %d KiB, %d KiB above idle beside the key derivation; restore %d KiB, %d KiB\n' \
    "$mib" "$idle" "$backup_kib" $((backup_kib - idle - kdf_kib)) "$restore_kib" $((restore_kib - idle - kdf_kib))
  local kdf_s
  kdf_s=$(seconds bash -c "XDG_DATA_HOME='$target' '$invoke' restore '{\"source\":\"$file\"}' <<<'not the passphrase' >/dev/null 2>&1 || true")
  printf 'key derivation (Argon2id, 3 passes over 256 MiB, 1 lane): %.2f s\n' "$kdf_s"
}

run_case "$media_mib"
run_case 20
rm -rf "$scratch"
