#!/usr/bin/env bash
# The rooms of src/ depend downwards only: base on nothing of the tool's,
# inplace on base, cycling on both, cli on all three; sway (the companion)
# on base alone, and notify (the wrapper for key bindings) on all of them.
# Every quoted #include must name a room below or the file's own, and so
# must one in angle brackets that names a room (<cycling/cycle.h>); other
# angle-bracket includes are the system's. Prints each include that points
# upwards.
# Usage: layers_test.sh SRC_DIR
#        layers_test.sh --self-check   (the check finds upward includes written
#                                       either way, in a tree of its own)
set -euo pipefail
if [[ $1 == --self-check ]]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir "$tree/base" "$tree/inplace" "$tree/cycling" "$tree/cli" "$tree/sway" "$tree/notify"
  printf '#include <sys/stat.h>\n#include <cycling/cycle.h>\n' >"$tree/base/buffer.h"
  printf '#include "base/buffer.h"\n  #  include "cli/options.h"\n' >"$tree/cycling/cycle.h"
  printf '#include "cycling/cycle.h"\n' >"$tree/cli/options.h"
  printf '#include "base/file.h"\n#include "cycling/new_config.h"\n' >"$tree/inplace/write_plan.h"
  printf '#include "base/error.h"\n#include "cycling/cycle.h"\n' >"$tree/sway/socket.h"
  printf '#include "sway/socket.h"\n#include "cli/options.h"\n#include "tests/fake_system.h"\n' >"$tree/notify/main.cc"
  found=$("$0" "$tree" || true)
  expected='src/base/buffer.h includes "cycling/cycle.h": base may include only from base
src/inplace/write_plan.h includes "cycling/new_config.h": inplace may include only from base inplace
src/cycling/cycle.h includes "cli/options.h": cycling may include only from base inplace cycling
src/sway/socket.h includes "cycling/cycle.h": sway may include only from base sway
src/notify/main.cc includes "tests/fake_system.h": notify may include only from base inplace cycling cli sway notify'
  [[ $found == "$expected" ]] || { printf 'the check found:\n%s\ninstead of:\n%s\n' "$found" "$expected"; exit 1; }
  echo "the check finds upward includes in quotes and in angle brackets"
  exit 0
fi
cd "$1"
allowed() {
  case $1 in
    base) echo "base" ;;
    inplace) echo "base inplace" ;;
    cycling) echo "base inplace cycling" ;;
    cli) echo "base inplace cycling cli" ;;
    sway) echo "base sway" ;;
    notify) echo "base inplace cycling cli sway notify" ;;
  esac
}
status=0
for room in base inplace cycling cli sway notify; do
  [[ -d $room ]] || { echo "no room src/$room"; exit 1; }
  rooms=$(allowed "$room")
  while IFS= read -r hit; do
    file=${hit%%:*}
    included=$(sed -E 's/^[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">].*/\1/' <<<"$hit")
    target=${included%%/*}
    if [[ $hit =~ ^[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*\< && " base inplace cycling cli sway notify " != *" $target "* ]]; then
      continue
    fi
    if [[ $included != */* || " $rooms " != *" $target "* ]]; then
      echo "src/$file includes \"$included\": $room may include only from $rooms"
      status=1
    fi
  done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$room"/*.h "$room"/*.cc 2>/dev/null || true)
done
((status == 0)) && echo "the rooms depend downwards only"
exit $status
