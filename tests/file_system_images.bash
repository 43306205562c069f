# Real file systems on loop images, and configurations to put on them, for
# the file-system test and its benchmark. Sourced; the sourcing script sets
# $work (a directory of its own, removed by cleanup) and defines
# fs_setup_failed REASON, called when an image cannot be made or mounted
# (the test skips, the benchmark stops).

mounts=()
devices=()
# cleanup: every mount undone, last first, every loop device let go, $work
# removed. For a trap on EXIT.
cleanup() {
  cd /
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true; done
  for device in "${devices[@]}"; do losetup -d "$device" 2>/dev/null || true; done
  rm -rf "${work:?}"
}

# image NAME TYPE SIZE: a new file system of TYPE (btrfs, ext4, ext4k: ext4
# with 1 KiB blocks, ext4i: ext4 that holds small files in their inodes, xfs
# with reflinks) on a loop device, mounted at $work/NAME.
image() {
  local device
  truncate -s "$3" "$work/$1.img"
  device=$(losetup -f --show "$work/$1.img") || fs_setup_failed "no free loop device"
  devices+=("$device")
  case $2 in
    btrfs) mkfs.btrfs -q -f "$device" >/dev/null 2>&1 ;;
    ext4) mkfs.ext4 -q -F -m 0 "$device" >/dev/null ;;
    ext4k) mkfs.ext4 -q -F -m 0 -b 1024 "$device" >/dev/null ;;
    ext4i) mkfs.ext4 -q -F -m 0 -b 4096 -I 256 -O inline_data "$device" >/dev/null ;;
    xfs) mkfs.xfs -q -f -m reflink=1 "$device" >/dev/null ;;
  esac
  mkdir -p "$work/$1"
  mount "$device" "$work/$1" 2>/dev/null || fs_setup_failed "cannot mount $2 (no kernel support?)"
  mounts+=("$work/$1")
}

# overlay NAME UPPER: an overlay at $work/NAME with an empty lower directory,
# its upper and work directories in the directory UPPER. Fails when the
# overlay cannot be mounted.
overlay() {
  mkdir -p "$work/$1.lower" "$2/upper" "$2/work" "$work/$1"
  mount -t overlay overlay -o "lowerdir=$work/$1.lower,upperdir=$2/upper,workdir=$2/work" "$work/$1" 2>/dev/null ||
    return 1
  mounts+=("$work/$1")
}

# config LAYOUT [BYTES]: an input block, then key bindings; with BYTES,
# padded by bindings and a last comment to exactly BYTES bytes (for a
# two-letter layout), otherwise 1701 bindings.
config() {
  awk -v layout="$1" -v bytes="${2:-0}" 'BEGIN {
    head = "input {\n    kb_layout = " layout "\n}\n"
    printf "%s", head; total = length(head) + 2 - length(layout)
    if (bytes == 0) { for (i = 1; i <= 1701; i++) printf "bind = SUPER, %d, exec, command_%d\n", i, i; exit }
    for (i = 1; ; i++) {
      line = sprintf("bind = SUPER, %d, exec, command_%d\n", i, i)
      if (total + length(line) + 64 > bytes) break
      printf "%s", line; total += length(line)
    }
    pad = bytes - total - 1; comment = "#"
    while (length(comment) < pad) comment = comment "."
    print comment
  }'
}

# fill DIR FREE: the file system of DIR full but for FREE bytes (a number,
# or a size that numfmt --from=iec takes). A file of FREE bytes is written
# first and removed after the fill: removing a whole file frees exactly its
# extents, where a truncate of the filler frees less (btrfs keeps the part of
# an extent that is still referenced). FREE "tight": full, then the filler
# grown block by block (fallocate) while statfs shows more than 5 free
# blocks: XFS refuses a write before statfs shows 0.
fill() {
  local bytes size i=0
  if [[ $2 == tight ]]; then
    fill "$1" 0
    size=$(stat -c %s "$1/fill")
    while (($(stat -f -c %a "$1") > 5)) && fallocate -n -o $((size + i * 4096)) -l 4096 "$1/fill" 2>/dev/null; do
      i=$((i + 1))
    done
    return
  fi
  rm -f "$1/fill" "$1/fill2"
  sync -f "$1"
  bytes=$(numfmt --from=iec "$2")
  ((bytes == 0)) || dd if=/dev/zero of="$1/slack" bs=64K count="$bytes" iflag=count_bytes status=none
  sync -f "$1"
  dd if=/dev/zero of="$1/fill" bs=1M status=none 2>/dev/null || true
  dd if=/dev/zero of="$1/fill2" bs=4k status=none 2>/dev/null || true
  sync -f "$1"
  rm -f "$1/slack"
  sync -f "$1"
}

# holed FILE: FILE with every other block of 4 KiB from the second to the
# last but one made zeros, which a sparse copy (cp --sparse=always) makes
# holes.
holed() {
  local size block
  size=$(stat -c %s "$1")
  for ((block = 1; (block + 2) * 4096 <= size; block += 2)); do
    dd if=/dev/zero of="$1" bs=4096 seek="$block" count=1 conv=notrunc status=none
  done
}

# place FILE DIR SHARE: FILE copied to DIR/conf; SHARE all: as a reflinked
# copy of DIR/source, which stays; half: the second half of its blocks
# shared with DIR/source; none: nothing shared.
place() {
  local size offset
  rm -f "$2/conf" "$2/source"
  case $3 in
    none) cp --reflink=never "$1" "$2/conf" ;;
    all)
      cp --reflink=never "$1" "$2/source"
      cp --reflink=always "$2/source" "$2/conf"
      ;;
    half)
      cp --reflink=never "$1" "$2/conf"
      cp --reflink=never "$1" "$2/source"
      size=$(stat -c %s "$1")
      offset=$((size / 2 / 4096 * 4096))
      xfs_io -c "reflink $2/source $offset $offset $(((size - offset) / 4096 * 4096))" "$2/conf" >/dev/null
      ;;
  esac
}
