#!/usr/bin/env bash
# The rooms of src/ depend downwards only: base on nothing of the tool's,
# cycling on base, cli on both. Every quoted #include must name a room below
# or the file's own. Prints each include that points upwards.
# Usage: layers_test.sh SRC_DIR
set -euo pipefail
cd "$1"
allowed() {
  case $1 in
    base) echo "base" ;;
    cycling) echo "base cycling" ;;
    cli) echo "base cycling cli" ;;
  esac
}
status=0
for room in base cycling cli; do
  [[ -d $room ]] || { echo "no room src/$room"; exit 1; }
  rooms=$(allowed "$room")
  while IFS= read -r hit; do
    file=${hit%%:*}
    included=$(sed -E 's/.*#include "([^"]*)".*/\1/' <<<"$hit")
    target=${included%%/*}
    if [[ $included != */* || " $rooms " != *" $target "* ]]; then
      echo "src/$file includes \"$included\": $room may include only from $rooms"
      status=1
    fi
  done < <(grep -H '^#include "' "$room"/*.h "$room"/*.cc 2>/dev/null || true)
done
((status == 0)) && echo "the rooms depend downwards only"
exit $status
