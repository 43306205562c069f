#!/usr/bin/env bash
# The bundled sway example against a real sway (tests/nested_sway.bash): the
# test presses the example's key binding and checks that sway applies every
# switch, that runs started together each move the layout one step, and that
# sway found nothing wrong in its configuration.
#
# Usage: sway_test.sh KBROTATE EXAMPLES_DIR
# Exit status 77: a program it needs is missing (the reason is printed).
set -euo pipefail
binary=$(realpath "$1")
examples=$(realpath "$2")/sway
source "$(dirname "$0")/nested_sway.bash"

fail() {
  echo "sway test: $1"
  for log in "$work"/*.log; do
    echo "--- the last lines of $(basename "$log")"
    tail -n 20 "$log"
  done
  exit 1
}
missing=$(nested_sway_missing)
[[ -z $missing ]] || { echo "sway test skipped: $missing"; exit 77; }

nested_sway_prepare "$binary"
cp "$examples/inputs.conf" "$examples/kb_layouts.txt" "$home/.config/sway/"
# The example is a part of the user's main configuration, after the line
# that sets $mod. Xwayland is left out: nothing here needs it.
{
  printf 'set $mod Mod4\nxwayland disable\n'
  cat "$examples/config"
} >"$work/nested.conf"
nested_sway_start "$work/nested.conf"

config=$home/.config/sway/inputs.conf
list=$home/.config/sway/kb_layouts.txt
file_layout() { sed -n 's/^ *xkb_layout  *\([^ ]*\) *$/\1/p' "$config"; }
# Holds when the file names LAYOUT and every keyboard of sway has it.
applied() { [[ $(file_layout) == "$1" ]] && all_active "$(layout_name "$1")"; }
# Every switch the binding made ends with a reload, whose answer goes to
# sway's own output.
reloads() { grep -c '"success": true' "$work/nested.log" || true; }
reloaded() { (($(reloads) >= $1)); }

# The test presses the key of the example's binding.
binding=$(grep -m 1 '^bindsym ' "$examples/config")
keys=${binding#bindsym }
keys=${keys%% *}
[[ $keys == '$mod+Alt+space' ]] || fail "the example binds $keys; this test presses \$mod+Alt+space"

mapfile -t layouts < <(grep -v '^[[:space:]]*$' "$list")
((${#layouts[@]} >= 3)) || fail "the example lists fewer than three layouts"
wait_for 20 applied "${layouts[0]}" || fail "sway did not start with ${layouts[0]}: $(active_layouts)"
echo "sway $(sway --version | sed 's/^sway version //'), as $user; the example's binding: $binding"

# A whole cycle and one more switch, each pressed as the key of the binding.
steps=$((${#layouts[@]} + 1))
for ((step = 1; step <= steps; step++)); do
  from=${layouts[(step - 1) % ${#layouts[@]}]}
  want=${layouts[step % ${#layouts[@]}]}
  pressed=$EPOCHREALTIME
  press_mod_alt_space
  wait_for 10 applied "$want" ||
    fail "switch $step: the file holds '$(file_layout)', sway reports '$(active_layouts)', not $want"
  wait_for 10 reloaded "$step" || fail "switch $step: no reload answered"
  elapsed=$(((${EPOCHREALTIME/./} - ${pressed/./}) / 1000))
  echo "switch $step: $from -> $want, sway reports $(layout_name "$want") ($elapsed ms after the key press)"
done

# A burst: runs of the binding's command started together, by sway itself,
# move the layout exactly that many steps. The list is longer than the
# burst, so every run must have moved it for the last layout to be reached.
command=${binding#* exec }
burst=${layouts[steps % ${#layouts[@]}]}
more=(es it pt gb se no dk 'fi' pl cz sk hu ro tr gr ee lv lt ie is nl be ch at hr si rs bg ua)
printf '%s\n' "$burst" "${more[@]}" >"$list"
runs=25
run_all=
for ((run = 0; run < runs; run++)); do run_all+="exec $command; "; done
before=$(reloads)
swaymsg_to "$nested" "$run_all" >/dev/null || fail "sway refused the burst"
want=${more[runs - 1]}
wait_for 30 applied "$want" ||
  fail "burst of $runs: the file holds '$(file_layout)', sway reports '$(active_layouts)', not $want"
wait_for 30 reloaded "$((before + runs))" ||
  fail "burst of $runs: $(($(reloads) - before)) reloads answered"
applied "$want" || fail "burst of $runs: sway reports '$(active_layouts)' after the last reload, not $want"
echo "burst: $runs runs started together moved $burst -> $want, $runs steps; sway reports $(layout_name "$want")"

# Nothing in sway's configuration was wrong, before or after any switch.
errors=$(grep -E 'Error on line|Error\(s\) loading config|\[ERROR\].*keymap|"success": false' "$work/nested.log" || true)
[[ -z $errors ]] || fail "sway's log reports: $errors"
echo "sway's log: $(reloads) reloads, every one successful, no configuration error"
echo "sway test passed"
