#!/usr/bin/env bash
# The wayfire example, on the file side (wayfire itself needs a DRM device):
# its lines put into a wayfire.ini that also holds, as wayfire's own
# default one does, the layout setting commented out. Each run of the
# binding's command moves that one line to the next layout and changes no
# other byte, the commented setting and the binding's own line included,
# and a whole cycle gives the file back as it was. The programs are
# installed in ~/.local/bin, and the command runs with a compositor's PATH.
# Usage: wayfire_example_test.sh KBROTATE KBROTATE_NOTIFY EXAMPLES_DIR
set -euo pipefail
binary=$(realpath "$1")
notify=$(realpath "$2")
examples=$(realpath "$3")/wayfire
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "wayfire example: $1"; exit 1; }

mkdir -p "$home/.config" "$home/.local/bin"
cp "$binary" "$home/.local/bin/kbrotate"
cp "$notify" "$home/.local/bin/kbrotate-notify"
cp "$examples/wayfire-layouts.txt" "$home/.config/"
ini=$home/.config/wayfire.ini
{
  printf '# Example configuration:\n#\n# [input]\n# xkb_layout = us,fr\n# xkb_variant = dvorak,bepo\n\n'
  printf '[core]\nplugins = \\\n  command \\\n  move\n\n'
  cat "$examples/wayfire.ini"
} >"$ini"
cp "$ini" "$home/original"

command=$(sed -n 's/^command_kbrotate = //p' "$ini")
[[ $command ]] || fail "the example has no command_kbrotate line"
mapfile -t layouts < <(grep -v '^[[:space:]]*$' "$home/.config/wayfire-layouts.txt")
setting=$(grep -n '^xkb_layout = ' "$ini" | cut -d: -f1)
[[ $setting ]] || fail "the example has no xkb_layout line"
for ((step = 1; step <= ${#layouts[@]}; step++)); do
  from=${layouts[step - 1]}
  to=${layouts[step % ${#layouts[@]}]}
  cp "$ini" "$home/before"
  env -i HOME="$home" PATH=/usr/bin:/bin sh -c "$command" || fail "switch $step: the command failed"
  changes=$(diff "$home/before" "$ini" || true)
  want="${setting}c${setting}
< xkb_layout = $from
---
> xkb_layout = $to"
  [[ $changes == "$want" ]] || fail "switch $step, $from -> $to, changed:
$changes"
done
cmp -s "$home/original" "$ini" || fail "after a whole cycle, wayfire.ini differs from what it was"
echo "wayfire example: each of ${#layouts[@]} switches changed only the xkb_layout line; the commented one stayed"
