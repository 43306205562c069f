#!/usr/bin/env bash
# Switches on real file systems that refuse the write, on loop images: btrfs
# nearly full, a btrfs qgroup, ext4 full, a file-size limit, and a target
# line that would grow past the longest line the tool reads. Every run must
# end with the old file or the new one, its exit status saying which (0: new,
# 1: old, with one line "Error cycling keyboard layout: ..." on stdout), and
# under a file-size limit a watcher that rereads the file at every IN_MODIFY
# must never read a state that is neither.
# Usage: file_systems_test.sh BINARY
# Exit status 77: not root, no loop device, or a tool missing (mkfs.btrfs and
# btrfs from btrfs-progs, mkfs.ext4 from e2fsprogs, cc).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath -e -- "$1")
# Every run of the tool ends within a minute, even a tool that never would.
run_tool=(timeout -s KILL 60 "$tool")

skip() { echo "skipped: file_systems: $*"; exit 77; }
((EUID == 0)) || skip "loop devices and mounts need root"
for command in losetup:mount mount:mount umount:mount mkfs.btrfs:btrfs-progs btrfs:btrfs-progs mkfs.ext4:e2fsprogs cc:gcc; do
  command -v "${command%:*}" >/dev/null || skip "${command%:*} is not installed (Debian package ${command#*:})"
done
[[ -e /dev/loop-control ]] && losetup -f >/dev/null 2>&1 || skip "no free loop device"

work=$(mktemp -d /tmp/kbrotate-fs-test-XXXXXX)
mounts=()
devices=()
cleanup() {
  cd /
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true; done
  for device in "${devices[@]}"; do losetup -d "$device" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -pthread -o "$work/watch_states" "$here/../bench/watch_states.c"

# image NAME TYPE SIZE: a new file system on a loop device at $work/NAME.
image() {
  local device
  truncate -s "$3" "$work/$1.img"
  device=$(losetup -f --show "$work/$1.img") || skip "no free loop device"
  devices+=("$device")
  case $2 in
    btrfs) mkfs.btrfs -q -f "$device" >/dev/null 2>&1 ;;
    ext4) mkfs.ext4 -q -F -m 0 "$device" >/dev/null ;;
  esac
  mkdir -p "$work/$1"
  mount "$device" "$work/$1" 2>/dev/null || skip "cannot mount $2 (no kernel support?)"
  mounts+=("$work/$1")
}

# config LAYOUT BYTES: an input block and key bindings, exactly BYTES bytes
# for a two-letter layout.
config() {
  awk -v layout="$1" -v bytes="$2" 'BEGIN {
    head = "input {\n    kb_layout = " layout "\n}\n"
    printf "%s", head; total = length(head) + 2 - length(layout)
    for (i = 1; ; i++) {
      line = sprintf("bind = SUPER, %d, exec, command_%d\n", i, i)
      if (total + length(line) + 64 > bytes) break
      printf "%s", line; total += length(line)
    }
    comment = "#"
    while (length(comment) < bytes - total - 1) comment = comment "."
    print comment
  }'
}
printf 'us\ncolemak\n' > "$work/grow"
printf 'us\nde\n' > "$work/same"
# expected BYTES SWITCH: the switched content, made on a file system with room.
expected() {
  config us "$1" > "$work/old.$1"
  config us "$1" > "$work/new.$1.$2"
  "${run_tool[@]}" -c "$work/new.$1.$2" -l "$work/$2" >/dev/null
  ! cmp -s "$work/old.$1" "$work/new.$1.$2" || { echo "the tool did not switch a file with room"; exit 1; }
}

# fill DIR FREE: the file system of DIR full but for FREE bytes (a file of
# that size, written before the fill and removed after it).
fill() {
  rm -f "$1/fill" "$1/fill2"
  sync -f "$1"
  (($2 == 0)) || dd if=/dev/zero of="$1/slack" bs=4096 count=$(($2 / 4096)) status=none
  sync -f "$1"
  dd if=/dev/zero of="$1/fill" bs=1M status=none 2>/dev/null || true
  dd if=/dev/zero of="$1/fill2" bs=4k status=none 2>/dev/null || true
  sync -f "$1"
  rm -f "$1/slack"
  sync -f "$1"
}

passed=0 failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok      $name"
    passed=$((passed + 1))
  else
    echo "FAILED  $name"
    failed=$((failed + 1))
  fi
}
# switched CONF OLD NEW LIST: one run ends with OLD (exit 1, one error line)
# or NEW (exit 0, nothing printed).
switched() {
  local status=0 output
  output=$("${run_tool[@]}" -c "$1" -l "$4") || status=$?
  if cmp -s "$1" "$3"; then
    ((status == 0)) && [[ -z $output ]] && return
    echo "        new content, but exit $status: $output"
  elif cmp -s "$1" "$2"; then
    ((status == 1)) && [[ $output == "Error cycling keyboard layout: "* && $output != *$'\n'* ]] && return
    echo "        old content, but exit $status: $output"
  else
    echo "        damaged: neither the old nor the new content (exit $status: $output)"
  fi
  return 1
}
# on_full DIR FREE BYTES SWITCH: a switch of a BYTES-byte file with FREE bytes left.
on_full() {
  rm -f "$1/conf" "$1/fill" "$1/fill2"
  sync -f "$1"
  cp "$work/old.$3" "$1/conf"
  fill "$1" "$2"
  switched "$1/conf" "$work/old.$3" "$work/new.$3.$4" "$work/$4"
}

for bytes in 65536 1048576 65534 3070; do
  for switch in grow same; do expected "$bytes" "$switch"; done
done

# Free space, file size, switch. A growing switch rewrites from the target
# line to the end, and btrfs writes every block of it anew: it needs as much
# free space as the span covers.
image btrfs btrfs 256M
while read -r free bytes switch; do
  check "btrfs with $free bytes free, $bytes-byte file, $switch" on_full "$work/btrfs" "$free" "$bytes" "$switch"
done <<'CASES'
8192 65536 grow
16384 65536 grow
61440 65536 grow
262144 65536 grow
8192 65536 same
262144 1048576 grow
CASES
rm -f "$work/btrfs"/{conf,fill,fill2}

# A qgroup limit: the subvolume filled up to it, then the limit raised by the
# headroom (a truncate under a full qgroup fails too).
btrfs quota enable "$work/btrfs"
btrfs subvolume create "$work/btrfs/volume" >/dev/null
referenced() { sync -f "$work/btrfs"; btrfs qgroup show -re --raw "$work/btrfs" | awk '$NF == "volume" { print $2 }'; }
under_quota() {
  local dir=$work/btrfs/volume
  btrfs qgroup limit 64M "$dir"
  rm -f "$dir/conf" "$dir/fill" "$dir/fill2"
  sync -f "$dir"
  cp "$work/old.$2" "$dir/conf"
  dd if=/dev/zero of="$dir/fill" bs=1M status=none 2>/dev/null || true
  dd if=/dev/zero of="$dir/fill2" bs=4k status=none 2>/dev/null || true
  btrfs qgroup limit "$(($(referenced) + $1))" "$dir"
  sync -f "$dir"
  switched "$dir/conf" "$work/old.$2" "$work/new.$2.grow" "$work/grow"
}
while read -r headroom bytes; do
  check "btrfs qgroup with $headroom bytes of headroom, $bytes-byte file, grow" under_quota "$headroom" "$bytes"
done <<'CASES'
65536 65536
262144 1048576
CASES

# ext4 full: a growing switch of a file 2 bytes short of a block boundary
# needs one more block.
image ext4 ext4 32M
while read -r free bytes switch; do
  check "ext4 with $free bytes free, $bytes-byte file, $switch" on_full "$work/ext4" "$free" "$bytes" "$switch"
done <<'CASES'
0 65534 grow
0 65534 same
CASES

# A file-size limit below the old length, between the old (3070) and the new
# (3075) length, and above both; a watcher rereads the file at every change.
unit=$(bash -c 'ulimit -f 1; exec cat /proc/self/limits' | awk '/Max file size/ { print $4 }')
under_limit() {
  local report
  cp "$work/old.3070" "$work/limit.conf"
  report=$("$work/watch_states" -r -p "$work/limit.conf" 40 "$work/old.3070" "$work/new.3070.grow" -- \
    /bin/bash -c 'ulimit -f "$1" && shift && exec "$@"' limit "$(($1 / unit))" "${run_tool[@]}" -c "$work/limit.conf" -l "$work/grow") ||
    { echo "        $report"; return 1; }
  grep -q 'broken 0$' <<<"$report" && grep -q 'damaged 0; exit status disagreeing with the end 0$' <<<"$report" &&
    return
  sed 's/^/        /' <<<"$report"
  return 1
}
for bytes in 2048 3072 4096; do
  check "a file-size limit of $bytes bytes, 3070-byte file, grow, 40 runs beside a watcher" under_limit "$bytes"
done

# A target line of 65533 bytes that would become 65538: longer than a line
# may be, so the run fails before it writes anything.
over_long() {
  local conf=$work/long.conf status=0 output mtime
  { printf 'input {\n    kb_layout = us # '; head -c 65512 /dev/zero | tr '\0' x; printf '\n}\n'; } > "$conf"
  cp "$conf" "$work/long.old"
  mtime=$(stat -c %y "$conf")
  sleep 0.01
  output=$("${run_tool[@]}" -c "$conf" -l "$work/grow") || status=$?
  ((status == 1)) && [[ $output == "Error cycling keyboard layout: "* ]] && cmp -s "$conf" "$work/long.old" &&
    [[ $(stat -c %y "$conf") == "$mtime" ]] && return
  echo "        exit $status, $(cmp -s "$conf" "$work/long.old" && echo unchanged || echo changed)," \
    "modified: $([[ $(stat -c %y "$conf") == "$mtime" ]] && echo no || echo yes): $output"
  return 1
}
check "a 65533-byte target line that would become 65538 bytes" over_long

echo "file systems: $passed passed, $failed failed"
((failed == 0))
