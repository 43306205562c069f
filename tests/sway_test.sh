#!/usr/bin/env bash
# The bundled sway example against a real sway (tests/nested_sway.bash), set
# up as the README sets it up: sway's own default configuration with the
# example's lines added. The test presses the example's key and checks after
# each press that sway applies the layout the file now holds; that runs of
# the binding started together each move the layout one step and leave sway
# with the file's layout; that a reload afterwards keeps it; and that sway
# found nothing wrong in its configuration.
#
# Usage: sway_test.sh KBROTATE KBROTATE_SWAY_APPLY KBROTATE_NOTIFY EXAMPLES_DIR
# Exit status 77: a program it needs is missing (the reason is printed).
set -euo pipefail
binary=$(realpath "$1")
apply=$(realpath "$2")
notify=$(realpath "$3")
examples=$(realpath "$4")/sway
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
[[ -r /etc/sway/config ]] || { echo "sway test skipped: /etc/sway/config, sway's default configuration, is missing"; exit 77; }

nested_sway_prepare "$binary" "$apply" "$notify"
# The README's sway block, as it stands, run as the user in a copy of the
# examples, before sway starts (no SWAYSOCK): it must end cleanly outside
# sway, with sway's default configuration, the two files, and the example's
# lines at the end of the main configuration.
sway_dir=$home/.config/sway
block=$(awk -v marker="<!-- setup: sway -->" '
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }
  $0 == marker { found = 1 }' "$examples/../../README.md")
[[ $block ]] || fail "README.md: no block after <!-- setup: sway -->"
mkdir -p "$work/src/examples"
cp -r "$examples" "$work/src/examples/"
chmod -R a+rX "$work/src"
[[ -z ${run_as[*]} ]] || chown -R "$user:$(id -g "$user")" "$home"
as_user sh -ec "cd $work/src && $block" >"$work/block.log" 2>&1 ||
  fail "the README's sway block failed outside sway: $(cat "$work/block.log")"
cmp -s "$sway_dir/config" <(cat /etc/sway/config "$examples/config") ||
  fail "the README's sway block did not make sway's configuration with the example's lines"
nested_sway_start "$sway_dir/config"

config=$sway_dir/inputs.conf
list=$sway_dir/kb_layouts.txt
file_layout() { sed -n 's/^ *xkb_layout  *\([^ ]*\) *$/\1/p' "$config"; }
# Holds when the file names LAYOUT.
file_holds() { [[ $(file_layout) == "$1" ]]; }
# Holds when every keyboard of sway has the layout the file names.
file_applied() { all_active "$(layout_name "$(file_layout)")"; }

# The test presses the key of the example's binding.
binding=$(grep -m 1 '^bindsym ' "$examples/config")
keys=${binding#bindsym }
keys=${keys%% *}
[[ $keys == '$mod+Alt+space' ]] || fail "the example binds $keys; this test presses \$mod+Alt+space"
grep -q '^set \$mod Mod4$' /etc/sway/config || fail "sway's default configuration does not set \$mod to Mod4"

mapfile -t layouts < <(grep -v '^[[:space:]]*$' "$list")
((${#layouts[@]} >= 3)) || fail "the example lists fewer than three layouts"
wait_for 20 file_applied || fail "sway did not start with the file's $(file_layout): $(active_layouts)"
[[ $(file_layout) == "${layouts[0]}" ]] || fail "the example's file holds $(file_layout), not ${layouts[0]}"
echo "sway $(sway --version | sed 's/^sway version //'), as $user, with its default configuration and the example's binding: $binding"

# A whole cycle and one more switch, each pressed as the key of the binding:
# the file moves one step, and sway then has the file's layout.
steps=$((${#layouts[@]} + 1))
for ((step = 1; step <= steps; step++)); do
  from=${layouts[(step - 1) % ${#layouts[@]}]}
  want=${layouts[step % ${#layouts[@]}]}
  pressed=$EPOCHREALTIME
  press_mod_alt_space
  wait_for 10 file_holds "$want" || fail "switch $step: the file holds '$(file_layout)', not $want"
  wait_for 10 file_applied || fail "switch $step: the file holds $want, sway reports '$(active_layouts)'"
  elapsed=$(((${EPOCHREALTIME/./} - ${pressed/./}) / 1000))
  echo "switch $step: $from -> $want, sway reports $(layout_name "$want") ($elapsed ms after the key press)"
done

# A burst: runs of the binding's command started together, by sway itself.
# Each moves the layout one step (the list is longer than the burst, so the
# last layout is reached only if every run moved it), each hands the file to
# sway, and once all have ended sway has the layout the file holds, however
# the runs interleaved.
command=${binding#* exec }
burst=${layouts[steps % ${#layouts[@]}]}
more=(es it pt gb se no dk 'fi' pl cz sk hu ro tr gr ee lv lt ie is nl be ch at hr si rs bg ua)
printf '%s\n' "$burst" "${more[@]}" >"$list"
runs=25
ends=$work/burst.ends
: >"$ends"
chmod 666 "$ends"
run_all=
for ((run = 0; run < runs; run++)); do run_all+="exec $command && echo ok >>$ends || echo failed >>$ends; "; done
swaymsg_to "$nested" "$run_all" >/dev/null || fail "sway refused the burst"
burst_ended() { (($(wc -l <"$ends") == runs)); }
wait_for 30 burst_ended || fail "burst of $runs: $(wc -l <"$ends") runs ended"
! grep -q failed "$ends" || fail "burst of $runs: $(grep -c failed "$ends") runs failed"
want=${more[runs - 1]}
[[ $(file_layout) == "$want" ]] || fail "burst of $runs: the file holds '$(file_layout)', not $want"
file_applied || fail "burst of $runs: the file holds $want, sway reports '$(active_layouts)'"
echo "burst: $runs runs started together moved $burst -> $want, $runs steps; all ended, sway reports $(layout_name "$want")"

# The file stays the truth: a reload reads it and keeps the layout.
swaymsg_to "$nested" reload >/dev/null || fail "sway refused the reload"
wait_for 10 has_keyboard || fail "sway lost its keyboard in the reload"
file_applied || fail "after a reload, sway reports '$(active_layouts)', not the file's $want"
echo "reload: sway still reports $(layout_name "$want")"

# A variant kept with its layout in the list: sway takes de(nodeadkeys) as
# the layout de with the variant nodeadkeys, and a reload keeps it.
printf '%s\n' us 'de(nodeadkeys)' 'us(altgr-intl)' >"$list"
printf 'input type:keyboard {\n    xkb_layout us\n}\n' >"$config"
swaymsg_to "$nested" reload >/dev/null || fail "sway refused the reload"
wait_for 10 file_applied || fail "after a reload with us, sway reports '$(active_layouts)'"
for want in 'de(nodeadkeys)' 'us(altgr-intl)'; do
  press_mod_alt_space
  wait_for 10 file_holds "$want" || fail "variants: the file holds '$(file_layout)', not $want"
  wait_for 10 file_applied || fail "variants: the file holds $want, sway reports '$(active_layouts)'"
  echo "variant: the file holds $want, sway reports $(layout_name "$want")"
done
swaymsg_to "$nested" reload >/dev/null || fail "sway refused the reload"
wait_for 10 has_keyboard && file_applied || fail "after a reload, sway reports '$(active_layouts)', not $want"

# Values that would make sway run a command if they reached its socket as
# they stand: each is refused with one line and status 1, and sway runs
# nothing (the file it would make stays away) and keeps its layout.
ran=$work/ran
chmod 777 "$work"
hostile=(
  "input type:keyboard xkb_layout x\";exec touch $ran;\""
  "input type:keyboard xkb_layout x\",exec touch $ran,\""
  "input type:keyboard xkb_layout \"us\";exec touch $ran"
  "input type:keyboard xkb_layout us;exec touch $ran"
  "input type:keyboard xkb_layout us exec touch $ran"
  "input a\";exec touch $ran;\" xkb_layout us"
)
for line in "${hostile[@]}"; do
  printf '%s\n' "$line" >"$work/hostile.conf"
  chmod 644 "$work/hostile.conf"
  status=0
  output=$(as_user SWAYSOCK="$nested" "$home/.local/bin/kbrotate-sway-apply" "$work/hostile.conf") || status=$?
  ((status == 1)) || fail "$line: exit status $status: $output"
  [[ $output == "kbrotate-sway-apply: $work/hostile.conf line 1: "*"; nothing was sent to sway" ]] ||
    fail "$line: $output"
done
sleep 0.5
[[ ! -e $ran ]] || fail "sway ran a command from a value of the file"
file_applied || fail "after the refused values, sway reports '$(active_layouts)', not $want"
echo "hostile values: ${#hostile[@]} refused with status 1 and one line; sway ran nothing and kept $(layout_name "$want")"

# Nothing in sway's configuration was wrong, before or after any switch.
errors=$(grep -E 'Error on line|Error\(s\) loading config|\[ERROR\].*keymap|"success": false|kbrotate' "$work/nested.log" || true)
[[ -z $errors ]] || fail "sway's log reports: $errors"
echo "sway's log: no configuration error, no word from kbrotate or kbrotate-sway-apply"
echo "sway test passed"
