#!/usr/bin/env bash
# Switches on real file systems that refuse the write, on loop images: btrfs
# nearly full (a plain file and one in a snapshot; growing, shrinking and
# same-length switches; a commit that cannot be had, after which the lock is
# free), a restore on btrfs that waits for a commit, btrfs right after a big
# delete and with room for one and a half switches (20 switches back to back
# go through), btrfs with a second writer filling it (90 switches, each
# ending as its status says), a btrfs qgroup (a small and a large growth), a
# limit on a qgroup above it, ext4 full (also a file held in its inode), holes
# inside the span (ext4 with 1 KiB blocks, tmpfs), XFS nearly full (nothing
# shared, a reflinked copy, half the file shared, a file with holes),
# overlay with its upper directory on btrfs and on XFS, a FUSE mount
# (bindfs) over btrfs, a file-size limit, a target line that would grow past
# the longest line the tool reads, and a layout list on a pipe that its
# writer keeps open. A refused run must leave the file's inode, times and
# blocks and the free space as they were, and raise neither IN_MODIFY nor
# IN_CLOSE_WRITE. Every run must end with the old file or the new one, its
# exit status saying which (0: new, 1: old, with one line "Error cycling
# keyboard layout: ..." on stdout), and a watcher that rereads the file at
# every IN_MODIFY beside it must never read a state that is neither. On a
# btrfs with room, paced switches (one, then quiet) must give no broken read
# either, and a switch that does not shrink the file must raise one change
# event.
# Usage: file_systems_test.sh BINARY WATCH_STATES CHANGE_EVENTS   (the tool
# and the two watchers of the build, tests/watch_states.c and
# tests/change_events.c)
# Exit status 77: not root, no loop device, or a tool missing (mkfs.btrfs and
# btrfs from btrfs-progs, mkfs.ext4 from e2fsprogs); or, with every case
# that ran passing, the XFS, overlay or FUSE cases skipped (mkfs.xfs and
# xfs_io from xfsprogs, bindfs from bindfs, or the kernel's xfs, overlay or
# fuse missing) or the btrfs cases without a commit skipped (strace, flock
# from util-linux), each skip printed with its reason.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath -e -- "$1")
watch_states=$(realpath -e -- "$2")
change_events=$(realpath -e -- "$3")
# Every run of the tool ends within a minute, even a tool that never would.
# (watch_states runs a command by its path.)
run_tool=("$(command -v timeout)" -s KILL 60 "$tool")

skip() { echo "skipped: file_systems: $*"; exit 77; }
# skip_cases WHAT REASON: cases that cannot run here, said and counted.
skipped=0
skip_cases() {
  echo "skipped: file_systems: $1: $2"
  skipped=$((skipped + 1))
}
((EUID == 0)) || skip "loop devices and mounts need root"
for command in losetup:mount mount:mount umount:mount mkfs.btrfs:btrfs-progs btrfs:btrfs-progs mkfs.ext4:e2fsprogs; do
  command -v "${command%:*}" >/dev/null || skip "${command%:*} is not installed (Debian package ${command#*:})"
done
[[ -e /dev/loop-control ]] && losetup -f >/dev/null 2>&1 || skip "no free loop device"

work=$(mktemp -d /tmp/kbrotate-fs-test-XXXXXX)
# The images, configurations and fillers (shared with bench/file_systems).
fs_setup_failed() { skip "$@"; }
source "$here/file_system_images.bash"
trap cleanup EXIT

# The three kinds of switch: us -> colemak grows the file, us -> de keeps its
# length, colemak -> us shrinks it.
printf 'us\ncolemak\n' > "$work/grow"
printf 'us\nde\n' > "$work/same"
printf 'colemak\nus\n' > "$work/shrink"
# expected BYTES SWITCH: the content before (old.BYTES.SWITCH) and after
# (new.BYTES.SWITCH) the switch, made on a file system with room.
expected() {
  local layout=us
  [[ $2 == shrink ]] && layout=colemak
  config "$layout" "$1" > "$work/old.$1.$2"
  config "$layout" "$1" > "$work/new.$1.$2"
  "${run_tool[@]}" -c "$work/new.$1.$2" -l "$work/$2" >/dev/null
  ! cmp -s "$work/old.$1.$2" "$work/new.$1.$2" || { echo "the tool did not switch a file with room"; exit 1; }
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
# switched CONF OLD NEW LIST: one run, beside a watcher that rereads CONF at
# every IN_MODIFY, ends with OLD (exit 1, one error line) or NEW (exit 0,
# nothing printed), and the watcher read nothing else (OLD or NEW followed
# by line feeds is what a shrinking switch shows before its cut). A run that
# fails has changed nothing: no change event either (a write that stopped
# part way and was put back raises some, and a watcher reads the splice only
# when it is quick enough), not even the IN_CLOSE_WRITE of a descriptor
# opened for writing; and CONF's inode, times and blocks and the free blocks
# of its file system are as they were.
# settled_free DIR: the free blocks of DIR's file system once they stop
# moving: btrfs frees the extents of a file deleted before the case in a
# later transaction, which would show as room the run gave back.
settled_free() {
  local free last
  sync -f "$1"
  last=$(stat -f -c %a "$1")
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sync -f "$1"
    free=$(stat -f -c %a "$1")
    [[ $free == "$last" ]] && break
    last=$free
    sleep 0.2
  done
  echo "$free"
}
# switched CONF OLD NEW LIST [PART]: ..., and a failure line holds PART.
switched() {
  local status=0 output broken events ended=damaged before after free free_after changes dir
  dir=$(dirname "$1")
  rm -f "$work/report" "$work/events"
  free=$(settled_free "$dir")
  before=$(stat -c '%i %y %z %b' "$1")
  output=$("$watch_states" -p -q 0 -o "$work/report" "$1" 1 "$2" "$3" -- \
    "$change_events" "$work/events" "$1" "${run_tool[@]}" -c "$1" -l "$4") || status=$?
  broken=$(sed -n 's/.*, broken \([0-9]*\)$/\1/p' "$work/report" 2>/dev/null || true)
  events=$(sed -n 's/^change events counted by a reader that reads nothing else \([0-9]*\) .*/\1/p' "$work/report" \
    2>/dev/null || true)
  changes=$(cat "$work/events" 2>/dev/null || true)
  if cmp -s "$1" "$3"; then
    ended=new
    ((status == 0)) && [[ -z $output && $broken == 0 ]] && return
  elif cmp -s "$1" "$2"; then
    ended=old
    free_after=$(settled_free "$dir")
    after=$(stat -c '%i %y %z %b' "$1")
    ((status == 1)) && [[ $output == "Error cycling keyboard layout: "* && $output != *$'\n'* && $broken == 0 &&
      $output == *"${5:-}"* &&
      $events == 0 && $changes == "modify 0 close_write 0 attrib 0" && $after == "$before" &&
      $free_after == "$free" ]] && return
  fi
  case $ended in
    damaged) echo "        damaged: neither the old nor the new content (exit $status: $output)" ;;
    *) echo "        $ended content, exit $status: $output" ;;
  esac
  [[ $broken == 0 ]] || echo "        a watcher read ${broken:-an unknown number of} states that were neither old nor new"
  [[ $ended != old || $events == 0 ]] || echo "        the file changed ${events:-an unknown number of} times before the run failed"
  if [[ $ended == old ]]; then
    [[ $changes == "modify 0 close_write 0 attrib 0" ]] || echo "        events of the refused run: $changes"
    [[ $after == "$before" ]] || echo "        inode, times, blocks before: $before; after: $after"
    [[ $free_after == "$free" ]] || echo "        free blocks before: $free; after: $free_after"
  fi
  return 1
}
# on_full DIR FREE BYTES SWITCH [BELOW [SHARE [PART]]]: a switch of a
# BYTES-byte file DIR/conf with FREE bytes left on the file system of BELOW
# (DIR's by default; the one under an overlay or a FUSE mount); a failure
# line holds PART.
on_full() {
  local below=${5:-$1}
  rm -f "$1/conf" "$1/source" "$below/fill" "$below/fill2"
  sync -f "$below"
  place "$work/old.$3.$4" "$1" "${6:-none}"
  fill "$below" "$2"
  switched "$1/conf" "$work/old.$3.$4" "$work/new.$3.$4" "$work/$4" "${7:-}"
}
# paced CONF BYTES SWITCH RUNS: RUNS switches of a file with room, each
# followed by 30 ms of quiet, beside a watcher: none ends other than new with
# exit 0, and the watcher reads no broken state. With EVENTS, the change
# events per switch must be that many.
paced() {
  local report
  cp "$work/old.$2.$3" "$1"
  report=$("$watch_states" -r -p -q 30 "$1" "$4" "$work/old.$2.$3" "$work/new.$2.$3" -- \
    "${run_tool[@]}" -c "$1" -l "$work/$3") || { echo "        $report"; return 1; }
  if grep -q "^exit 0: $4," <<<"$report" && grep -q 'broken 0$' <<<"$report" &&
    grep -q 'damaged 0; exit status disagreeing with the end 0$' <<<"$report" &&
    { [[ -z ${5:-} ]] || grep -q "^change events counted .* ($5 per switch)$" <<<"$report"; }; then
    return
  fi
  sed 's/^/        /' <<<"$report"
  return 1
}

for bytes in 65536 1048576 65534 3070; do
  for switch in grow same shrink; do expected "$bytes" "$switch"; done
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
86016 1048576 same
102400 1048576 same
163840 1048576 same
266240 1048576 same
16384 65536 shrink
262144 1048576 grow
262144 1048576 shrink
CASES
rm -f "$work/btrfs"/{conf,fill,fill2}

# A refused growing switch of a 1 MiB file with 512 KiB free, the file plain
# and in a snapshot (its blocks shared with the subvolume's): the pages a
# touch dirtied would be written back, taking blocks and moving the times.
btrfs subvolume create "$work/btrfs/shared" >/dev/null
check "btrfs with 524288 bytes free, 1048576-byte file, grow" on_full "$work/btrfs" 524288 1048576 grow
in_snapshot() {
  rm -f "$work/btrfs"/{conf,fill,fill2}
  sync -f "$work/btrfs"
  cp "$work/old.1048576.grow" "$work/btrfs/shared/conf"
  btrfs subvolume snapshot "$work/btrfs/shared" "$work/btrfs/snapshot" >/dev/null
  fill "$work/btrfs" 524288
  switched "$work/btrfs/snapshot/conf" "$work/old.1048576.grow" "$work/new.1048576.grow" "$work/grow"
}
check "btrfs snapshot with 524288 bytes free, 1048576-byte file, grow" in_snapshot
btrfs subvolume delete "$work/btrfs/snapshot" "$work/btrfs/shared" >/dev/null
rm -f "$work/btrfs"/{conf,fill,fill2}

# btrfs with room: paced switches of a 1 MiB file give no broken read, and a
# switch that does not shrink the file is one change event (one reload of
# the program that watches it).
check "btrfs with room, 1048576-byte file, grow, 30 paced runs beside a watcher" \
  paced "$work/btrfs/conf" 1048576 grow 30
check "btrfs with room, 1048576-byte file, shrink, 30 paced runs beside a watcher" \
  paced "$work/btrfs/conf" 1048576 shrink 30
check "btrfs with room, 65536-byte file, grow, one change event a switch" paced "$work/btrfs/conf" 65536 grow 20 1.00
check "btrfs with room, 65536-byte file, same, one change event a switch" paced "$work/btrfs/conf" 65536 same 20 1.00
rm -f "$work/btrfs/conf"

# btrfs frees the blocks of a deleted file, and writes out a switch's data,
# only at its next commit (every 30 s by default), and counts the data of
# writes not yet on the disk as taken: right after a big file was removed
# with 3000 KiB left free, and with room for about one and a half switches,
# 20 switches of a 1 MiB file back to back (it grows by 20,000 bytes and
# shrinks back) all go through.
{ echo us; head -c 20000 /dev/zero | tr '\0' x; echo; } > "$work/long20k"
config us 1048576 > "$work/old.back"
back_to_back() {
  local dir=$work/btrfs i output status
  rm -f "$dir"/{conf,fill,fill2,big}
  sync -f "$dir"
  cp "$work/old.back" "$dir/conf"
  if [[ $1 == delete ]]; then
    fill "$dir" 64M
    fallocate -l $(($(stat -f -c %a "$dir") * 4096 - 3000 * 1024)) "$dir/big"
    sync -f "$dir"
    rm "$dir/big"
  else
    fill "$dir" $((1536 * 1024 + 16384))
  fi
  for ((i = 1; i <= 20; i++)); do
    status=0
    output=$("${run_tool[@]}" -c "$dir/conf" -l "$work/long20k") || status=$?
    ((status == 0)) || { echo "        switch $i of 20, exit $status: $output"; return 1; }
  done
  cmp -s "$dir/conf" "$work/old.back" || { echo "        20 switches did not bring the file back"; return 1; }
}
check "btrfs right after a big delete, 1048576-byte file, 20 switches back to back" back_to_back delete
check "btrfs with room for one and a half switches, 1048576-byte file, 20 switches back to back" \
  back_to_back room
# A second writer filling the disk: another process writes and deletes 4 MiB
# files (no sync) while 90 switches of a 1 MiB file run with 900 blocks
# free. No count can see a writer that comes after it, and some writes are
# cut short (a few in 90); each is put back, so every run ends with the old
# file and status 1, or the new one and status 0.
cp "$work/old.back" "$work/new.back"
"${run_tool[@]}" -c "$work/new.back" -l "$work/long20k" >/dev/null
second_writer() {
  local dir=$work/btrfs i status output writer was to failed=1
  rm -f "$dir"/{conf,fill,fill2} "$work/stop"
  sync -f "$dir"
  cp "$work/old.back" "$dir/conf"
  fill "$dir" $((900 * 4096))
  (
    i=0
    while [[ ! -e $work/stop ]]; do
      dd if=/dev/zero of="$dir/w$i" bs=1M count=4 status=none 2>/dev/null || true
      rm -f "$dir/w$((i - 1))"
      i=$((i + 1))
    done
  ) &
  writer=$!
  for ((i = 1; i <= 90; i++)); do
    was=$work/old.back to=$work/new.back
    cmp -s "$dir/conf" "$was" || { was=$work/new.back to=$work/old.back; }
    status=0
    output=$("${run_tool[@]}" -c "$dir/conf" -l "$work/long20k") || status=$?
    if { ((status == 0)) && cmp -s "$dir/conf" "$to"; } || { ((status == 1)) && cmp -s "$dir/conf" "$was"; }; then
      continue
    fi
    echo "        switch $i, exit $status, $(cmp -s "$dir/conf" "$was" && echo old || echo not old): $output"
    break
  done
  ((i > 90)) && failed=0
  touch "$work/stop"
  wait "$writer" || true
  rm -f "$dir"/w* "$work/stop"
  return "$failed"
}
check "btrfs with 900 blocks free and a second writer filling it, 1048576-byte file, 90 switches" second_writer
# A count that falls short, and a commit that cannot be had: no child to make
# it (strace fails the fork), or one that outlasts 5 s (strace holds the
# child's syncfs 6 s). The run refuses with one line that says so, and
# changes nothing; a child still committing holds no descriptor of the run's:
# the lock is free as soon as the run ends (strace -D traces from beside the
# run, whose end is then its own; lock_after looks with flock -n).
lock_after=(/bin/bash -c 'report=$1 file=$2 && shift 2 && status=0 && { "$@" || status=$?; } &&
  { flock -n "$file" true && echo free || echo held; } > "$report" && exit "$status"' lock_after)
# traced_apart COMMAND...: COMMAND, its standard error passed on through a
# pipe, then a wait for the pipe's last writer to go: strace -D, and a commit
# child that it holds, outlast the run, and would otherwise still hold a
# file that the next case removes (its blocks coming free during that case).
traced_apart() {
  local status=0 reader
  rm -f "$work/stderr"
  mkfifo "$work/stderr"
  cat "$work/stderr" >&2 &
  reader=$!
  "$@" 2>"$work/stderr" || status=$?
  wait "$reader"
  return "$status"
}
without_commit() {
  local saved=("${run_tool[@]}") status=0
  rm -f "$work/lock"
  run_tool=("${lock_after[@]}" "$work/lock" "$work/btrfs/conf"
    "$(command -v timeout)" -s KILL 60 "$(command -v strace)" -D -f -qq -o /dev/null -e "$1" "$tool")
  traced_apart on_full "$work/btrfs" 524288 1048576 grow "$work/btrfs" none "$2" || status=$?
  run_tool=("${saved[@]}")
  [[ $(cat "$work/lock" 2>/dev/null) == free ]] ||
    { echo "        the lock right after the run: $(cat "$work/lock" 2>/dev/null || echo "not looked at")"; status=1; }
  return "$status"
}
# A write that fails after its first change (strace fails the cut of a
# shrinking switch, on a btrfs with room), whose putting back finds no room
# twice (strace fails two writes with ENOSPC): the restore has the file
# system commit, held 6 s, and puts the bytes back once its 5 s are over.
# The file is closed for writing (IN_CLOSE_WRITE, what the program that owns
# it may reload at) before the run ends, not when the child does.
restore_with_commit() {
  local conf=$work/btrfs/conf status=0 output events
  rm -f "$work/btrfs"/{conf,fill,fill2} "$work/events"
  sync -f "$work/btrfs"
  cp "$work/old.65536.shrink" "$conf"
  output=$(traced_apart "$change_events" "$work/events" "$conf" "$(command -v timeout)" -s KILL 60 "$(command -v strace)" -D -f \
    -qq -o /dev/null -e inject=ftruncate:error=ENOSPC:when=1 -e inject=pwrite64:error=ENOSPC:when=2..3 \
    -e inject=syncfs:delay_enter=6000000 "$tool" -c "$conf" -l "$work/shrink") || status=$?
  events=$(cat "$work/events" 2>/dev/null || true)
  ((status == 1)) && [[ $output == "Error cycling keyboard layout: "*"(the file keeps its previous content)" ]] &&
    cmp -s "$conf" "$work/old.65536.shrink" && [[ $events == *" close_write 1 attrib 0" ]] && return
  echo "        exit $status, $(cmp -s "$conf" "$work/old.65536.shrink" && echo old || echo not old): $output"
  echo "        events by the end of the run: $events"
  return 1
}
if command -v strace >/dev/null && command -v flock >/dev/null; then
  check "btrfs with 524288 bytes free, 1048576-byte file, grow, no child for the commit" \
    without_commit inject=clone,clone3:error=EAGAIN "could not be made to commit: fork: "
  check "btrfs with 524288 bytes free, 1048576-byte file, grow, a commit that outlasts 5 s" \
    without_commit inject=syncfs:delay_enter=6000000 "did not end its commit within 5 s"
  check "btrfs, 65536-byte file, shrink, put back after a commit that outlasts 5 s" restore_with_commit
else
  skip_cases "btrfs without a commit" "strace or flock is not installed (Debian packages strace, util-linux)"
fi
rm -f "$work/btrfs"/{conf,fill,fill2}

# Overlay and FUSE over the same btrfs: they report their own file system
# type, not btrfs, and the btrfs below needs the same room.
mkdir -p "$work/btrfs/below"
if overlay overlay-btrfs "$work/btrfs"; then
  while read -r free bytes switch; do
    check "overlay on btrfs with $free bytes free, $bytes-byte file, $switch" \
      on_full "$work/overlay-btrfs" "$free" "$bytes" "$switch" "$work/btrfs"
  done <<'CASES'
16384 65536 grow
16384 65536 shrink
262144 1048576 grow
262144 1048576 shrink
CASES
  rm -f "$work/overlay-btrfs/conf"
else
  skip_cases "overlay on btrfs" "cannot mount an overlay (no kernel support?)"
fi
mkdir -p "$work/fuse-btrfs"
if ! command -v bindfs >/dev/null; then
  skip_cases "FUSE on btrfs" "bindfs is not installed (Debian package bindfs)"
elif ! bindfs "$work/btrfs/below" "$work/fuse-btrfs" 2>/dev/null; then
  skip_cases "FUSE on btrfs" "cannot mount bindfs (no /dev/fuse, or no kernel support?)"
else
  mounts+=("$work/fuse-btrfs")
  while read -r free bytes switch; do
    check "FUSE (bindfs) on btrfs with $free bytes free, $bytes-byte file, $switch" \
      on_full "$work/fuse-btrfs" "$free" "$bytes" "$switch" "$work/btrfs"
  done <<'CASES'
16384 65536 grow
262144 1048576 grow
262144 1048576 shrink
CASES
  rm -f "$work/fuse-btrfs/conf"
fi
rm -f "$work/btrfs"/{fill,fill2}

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
  cp "$work/old.$2.grow" "$dir/conf"
  dd if=/dev/zero of="$dir/fill" bs=1M status=none 2>/dev/null || true
  dd if=/dev/zero of="$dir/fill2" bs=4k status=none 2>/dev/null || true
  btrfs qgroup limit "$(($(referenced) + $1))" "$dir"
  sync -f "$dir"
  switched "$dir/conf" "$work/old.$2.grow" "$work/new.$2.grow" "$work/grow"
}
while read -r headroom bytes; do
  check "btrfs qgroup with $headroom bytes of headroom, $bytes-byte file, grow" under_quota "$headroom" "$bytes"
done <<'CASES'
65536 65536
262144 1048576
CASES

# A 64 KiB file of 17 target lines that a layout of 60000 bytes grows to
# about 1 MiB, under a qgroup limit with 128 KiB to 960 KiB of room: statfs
# does not show the limit, and the growth would run into it part way.
awk 'BEGIN { print "input {"; for (i = 0; i < 17; i++) print "    kb_layout = us"; print "}"
  for (i = 0; i < 2000; i++) printf "bind = SUPER, %d, exec, command_%d\n", i, i }' > "$work/old.targets"
truncate -s 65535 "$work/old.targets"
echo >> "$work/old.targets"
{ echo us; head -c 60000 /dev/zero | tr '\0' x; echo; } > "$work/long"
cp "$work/old.targets" "$work/new.targets"
"${run_tool[@]}" -c "$work/new.targets" -l "$work/long" >/dev/null
quota_growth() {
  local dir=$work/btrfs/volume
  btrfs qgroup limit 64M "$dir"
  rm -f "$dir/conf" "$dir/fill" "$dir/fill2"
  cp "$work/old.targets" "$dir/conf"
  dd if=/dev/zero of="$dir/fill" bs=1M count=4 status=none
  btrfs qgroup limit "$(($(referenced) + $1))" "$dir"
  switched "$dir/conf" "$work/old.targets" "$work/new.targets" "$work/long"
}
for room in 131072 983040; do
  check "btrfs qgroup with $room bytes of room, 65536-byte file growing to 1 MiB" quota_growth "$room"
done

# A limit only on a qgroup above the subvolume's (1/100, which the
# subvolume's qgroup is assigned to), filled up to it as above: sysfs does
# not tell which qgroups hold the subvolume, so every such limit counts.
btrfs qgroup limit none "$work/btrfs/volume"
btrfs qgroup create 1/100 "$work/btrfs"
btrfs qgroup assign "0/$(btrfs inspect-internal rootid "$work/btrfs/volume")" 1/100 "$work/btrfs" 2>/dev/null || true
btrfs quota rescan -w "$work/btrfs" >/dev/null
parent_referenced() { sync -f "$work/btrfs"; btrfs qgroup show -re --raw "$work/btrfs" | awk '$1 == "1/100" { print $2 }'; }
under_parent() {
  local dir=$work/btrfs/volume
  btrfs qgroup limit 64M 1/100 "$work/btrfs"
  rm -f "$dir/conf" "$dir/fill" "$dir/fill2"
  sync -f "$dir"
  cp "$work/old.$2.$3" "$dir/conf"
  dd if=/dev/zero of="$dir/fill" bs=1M status=none 2>/dev/null || true
  dd if=/dev/zero of="$dir/fill2" bs=4k status=none 2>/dev/null || true
  btrfs qgroup limit "$(($(parent_referenced) + $1))" 1/100 "$work/btrfs"
  sync -f "$dir"
  switched "$dir/conf" "$work/old.$2.$3" "$work/new.$2.$3" "$work/$3"
}
while read -r headroom bytes switch; do
  check "btrfs parent qgroup with $headroom bytes of headroom, $bytes-byte file, $switch" \
    under_parent "$headroom" "$bytes" "$switch"
done <<'CASES'
65536 65536 grow
262144 1048576 grow
65536 1048576 same
262144 1048576 same
CASES
btrfs qgroup limit none 1/100 "$work/btrfs"

# ext4 full: a growing switch of a file 2 bytes short of a block boundary
# needs one more block.
image ext4 ext4 32M
while read -r free bytes switch; do
  check "ext4 with $free bytes free, $bytes-byte file, $switch" on_full "$work/ext4" "$free" "$bytes" "$switch"
done <<'CASES'
0 65534 grow
0 65534 same
0 65534 shrink
CASES

# ext4 that holds small files in their inodes (inline data), full: a switch
# that grows a file of 30 bytes to 150, past what its inode holds, needs a
# block; one that keeps its length does not.
image ext4i ext4i 32M
printf 'input {\n    kb_layout = us\n}\n' > "$work/old.inline"
printf 'us\n%s\n' "$(head -c 120 /dev/zero | tr '\0' x)" > "$work/inline.grow"
for switch in grow same; do
  cp "$work/old.inline" "$work/new.inline.$switch"
  list=$work/inline.grow
  [[ $switch == same ]] && list=$work/same
  "${run_tool[@]}" -c "$work/new.inline.$switch" -l "$list" >/dev/null
done
inline() {
  local list=$work/inline.grow
  [[ $1 == same ]] && list=$work/same
  rm -f "$work/ext4i"/{conf,fill,fill2}
  sync -f "$work/ext4i"
  cp "$work/old.inline" "$work/ext4i/conf"
  fill "$work/ext4i" 0
  switched "$work/ext4i/conf" "$work/old.inline" "$work/new.inline.$1" "$list"
}
for switch in grow same; do
  check "ext4 (inline data) with 0 bytes free, a 30-byte file in its inode, $switch" inline "$switch"
done

# Holes inside the span: target lines at the start and in 38 blocks of 1 KiB
# further on, each after a hole of 25 KiB, on ext4 with 1 KiB blocks and on
# tmpfs with 200 KiB free. The file holds every block of the span but the
# holes', which the write fills.
for ((i = 0; i <= 38; i++)); do
  { printf '\n    kb_layout = us\n#'; head -c 1003 /dev/zero | tr '\0' .; echo; } |
    dd of="$work/old.holes" bs=1024 seek=$((i * 26)) conv=notrunc status=none
done
cp --sparse=always "$work/old.holes" "$work/new.holes"
"${run_tool[@]}" -c "$work/new.holes" -l "$work/grow" >/dev/null
holes() {
  rm -f "$1/conf" "$1/fill" "$1/fill2"
  cp --sparse=always "$work/old.holes" "$1/conf"
  fill "$1" 204800
  switched "$1/conf" "$work/old.holes" "$work/new.holes" "$work/grow"
}
image ext4k ext4k 32M
check "ext4 (1 KiB blocks) with 204800 bytes free, holes in the span, grow" holes "$work/ext4k"
mkdir -p "$work/tmpfs"
mount -t tmpfs -o size=2M tmpfs "$work/tmpfs" && mounts+=("$work/tmpfs")
check "tmpfs with 204800 bytes free, holes in the span, grow" holes "$work/tmpfs"

# XFS (reflink=1, its default) nearly full: statfs shows a few blocks more
# than a write may take ("tight"); a reflinked copy (cp --reflink=always),
# and a file whose second half shares its blocks, need new blocks to be
# overwritten. The reflinked copy is tried over a range of free space: a
# write over it that also grows takes more than statfs tells, and where the
# tool counts too little, XFS cuts the write short and a watcher reads the
# half-written file. Then an overlay with its upper directory on that XFS.
if ! command -v mkfs.xfs >/dev/null || ! command -v xfs_io >/dev/null; then
  skip_cases "XFS and overlay on XFS" "mkfs.xfs or xfs_io is not installed (Debian package xfsprogs)"
else
  image xfs xfs 300M
  while read -r free bytes switch share; do
    check "XFS with $free bytes free, $bytes-byte file, $switch, $share shared" \
      on_full "$work/xfs" "$free" "$bytes" "$switch" "$work/xfs" "$share"
  done <<'CASES'
tight 65536 grow none
tight 1048576 grow none
0 1048576 grow all
16384 65536 grow all
24576 65536 grow all
32768 65536 grow all
40960 65536 grow all
49152 65536 grow all
57344 65536 grow all
65536 65536 grow all
73728 65536 grow all
81920 65536 grow all
0 1048576 grow half
262144 1048576 shrink half
CASES
  # A growing switch of a file with a hole in every other block (holed: 7
  # holes in a 64 KiB file, 127 in a 1 MiB one): XFS sets aside blocks for
  # the extent tree of each hole the write fills, and cuts a write short
  # where they are not free. From less free space than that takes to more
  # than the tool counts.
  for bytes in 65536 1048576; do
    cp "$work/old.$bytes.grow" "$work/old.holed.$bytes"
    holed "$work/old.holed.$bytes"
    cp --sparse=always "$work/old.holed.$bytes" "$work/new.holed.$bytes"
    "${run_tool[@]}" -c "$work/new.holed.$bytes" -l "$work/grow" >/dev/null
  done
  holes_on_xfs() {
    rm -f "$work/xfs"/{conf,source,fill,fill2}
    sync -f "$work/xfs"
    cp --sparse=always "$work/old.holed.$2" "$work/xfs/conf"
    fill "$work/xfs" "$1"
    switched "$work/xfs/conf" "$work/old.holed.$2" "$work/new.holed.$2" "$work/grow"
  }
  while read -r free bytes; do
    check "XFS with $free bytes free, $bytes-byte file with holes, grow" holes_on_xfs "$free" "$bytes"
  done <<'CASES'
131072 65536
196608 65536
262144 65536
393216 65536
1048576 1048576
3145728 1048576
4194304 1048576
5242880 1048576
CASES
  rm -f "$work/xfs"/{conf,source}
  if overlay overlay-xfs "$work/xfs"; then
    while read -r free bytes switch; do
      check "overlay on XFS with $free bytes free, $bytes-byte file, $switch" \
        on_full "$work/overlay-xfs" "$free" "$bytes" "$switch" "$work/xfs"
    done <<'CASES'
tight 65536 grow
tight 1048576 shrink
CASES
  else
    skip_cases "overlay on XFS" "cannot mount an overlay (no kernel support?)"
  fi
fi

# A file-size limit below the old length, between the old (3070) and the new
# (3075) length, and above both; a watcher rereads the file at every change.
unit=$(bash -c 'ulimit -f 1; exec cat /proc/self/limits' | awk '/Max file size/ { print $4 }')
under_limit() {
  local report
  cp "$work/old.3070.grow" "$work/limit.conf"
  report=$("$watch_states" -r -p "$work/limit.conf" 40 "$work/old.3070.grow" "$work/new.3070.grow" -- \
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

# A layout list on a pipe whose writer wrote the layouts and keeps it open:
# the run gives up 5 s after it began to wait, changing nothing.
open_pipe() {
  local conf=$work/pipe.conf status=0 output writer start
  rm -f "$work/pipe"
  mkfifo "$work/pipe"
  cp "$work/old.3070.same" "$conf"
  bash -c 'printf "us\nde\n"; exec sleep 30' > "$work/pipe" &
  writer=$!
  start=$SECONDS
  output=$("${run_tool[@]}" -c "$conf" -l "$work/pipe") || status=$?
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  ((status == 1 && SECONDS - start <= 10)) && cmp -s "$conf" "$work/old.3070.same" &&
    [[ $output == *"the pipe did not end within 5 s"* ]] && return
  echo "        exit $status after $((SECONDS - start)) s: $output"
  return 1
}
check "a layout list on a pipe that its writer keeps open" open_pipe

echo "file systems: $passed passed, $failed failed, $skipped groups of cases skipped"
((failed == 0)) || exit 1
((skipped == 0)) || exit 77
