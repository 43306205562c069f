#!/usr/bin/env bash
# The bundled labwc example against a real labwc, nested in a headless sway
# (tests/nested_sway.bash), in a Debian root (tests/debian_root.bash) of
# Debian 13 unless KBROTATE_TEST_SUITE names another suite. The README's
# labwc block runs as it stands, in a new user's home, on labwc's own
# example rc.xml; then the test presses the example's key and checks after
# each press that the file moved one step and that a client of labwc
# (xkbcli interactive-wayland) gets the file's layout, a layout with its
# variant too, and that a layout labwc cannot make is only logged. Then the
# block runs again on a user's own rc.xml that has no <keyboard> section and
# an environment that sets a layout already, and labwc starts again.
#
# Usage: labwc_test.sh KBROTATE KBROTATE_SWAY_APPLY KBROTATE_NOTIFY SOURCE_DIR ROOT_CACHE
# Exit status 77: the root cannot be made, or labwc cannot start in it (the
# reason is printed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=labwc
source "$here/compositor_test.bash"

compositor_test_prepare labwc trixie "$@"
labwc_dir=$home/.config/labwc
run_readme_block labwc /usr/share/doc/labwc/rc.xml
[[ -e $labwc_dir/rc.xml ]] || fail "the README's block made no $labwc_dir/rc.xml"

config=$labwc_dir/environment
list=$labwc_dir/kb_layouts.txt
file_layout() { sed -n 's/^kb_layout=//p' "$config"; }

nested_parent_start
start_nested WLR_RENDERER=pixman labwc
start_client "$(nested_display)"
echo "labwc $version in Debian $suite, as $user, with labwc's example rc.xml and the README's block"

mapfile -t entries < <(grep -v '^[[:space:]]*$' "$list")
layouts=("${entries[@]#kb_layout=}")
((${#layouts[@]} >= 3)) || fail "the example lists fewer than three layouts"
[[ $(file_layout) == "${layouts[0]}" ]] || fail "the example's file holds $(file_layout), not ${layouts[0]}"
client_starts_with "${layouts[0]}"
press_cycle "$((2 * ${#layouts[@]}))"

# A layout with its variant in the list, read at labwc's next
# reconfiguration.
printf 'kb_layout=%s\n' us 'de(nodeadkeys)' 'us(altgr-intl)' >"$list"
sed -i 's/^kb_layout=.*/kb_layout=us/' "$config"
as_user LABWC_PID="$nested_pid" labwc --reconfigure || fail "labwc --reconfigure failed"
layouts=(us 'de(nodeadkeys)' 'us(altgr-intl)')
wait_for 10 client_has us || fail "after a reconfiguration with us, the client gets $(client_layout)"
press_cycle "${#layouts[@]}"
errors=$(grep -i 'kbrotate\|keymap\|xkb' "$work/nested.log" || true)
[[ -z $errors ]] || fail "labwc's log reports: $errors"
echo "labwc's log: no word from kbrotate-notify, nothing on keymaps"

# A layout labwc cannot make: the switch succeeds, as labwc --reconfigure
# only signals labwc, which logs it and falls back to us.
printf 'kb_layout=%s\n' us de zz >"$list"
press_mod_alt_space
wait_for 10 file_holds de || fail "the file holds '$(file_layout)', not de"
wait_for 10 client_has de || fail "the file holds de, the client gets '$(client_layout)'"
press_mod_alt_space
wait_for 10 file_holds zz || fail "the file holds '$(file_layout)', not zz"
wait_for 10 client_has us || fail "the file holds zz, the client gets '$(client_layout)'"
grep -q "failed to create xkb keymap for layout 'zz'" "$work/nested.log" || fail "labwc's log does not say it cannot make zz"
echo "a layout labwc cannot make: the switch to zz succeeded, labwc logged it and the client gets $(client_layout)"

# A user's own rc.xml without a <keyboard> section, and an environment that
# sets a layout and a cursor size: the block adds the section, replaces the
# layout setting and keeps the rest.
kill "$client_pid" "$nested_pid"
wait_for 10 ended "$nested_pid" || fail "labwc did not end on SIGTERM"
wait_for 10 eval '! nested_display >/dev/null' || fail "labwc left its display socket behind"
rm -rf "$labwc_dir"
mkdir "$labwc_dir"
printf '<?xml version="1.0"?>\n<labwc_config>\n  <core><gap>4</gap></core>\n</labwc_config>\n' >"$labwc_dir/rc.xml"
printf 'XKB_DEFAULT_LAYOUT=fr\nXCURSOR_SIZE=24\n' >"$config"
run_readme_block labwc /usr/share/doc/labwc/rc.xml
[[ $(grep -c '^XKB_DEFAULT_LAYOUT=' "$config") == 1 ]] || fail "the environment sets the layout more than once: $(cat "$config")"
grep -qx 'XCURSOR_SIZE=24' "$config" || fail "the block lost the cursor size: $(cat "$config")"
start_nested WLR_RENDERER=pixman labwc
start_client "$(nested_display)"
layouts=(us de fr)
wait_for 10 client_has us || fail "on the user's own rc.xml, the client gets $(client_layout), not us"
press_cycle "${#layouts[@]}"
echo "a user's rc.xml without <keyboard>, an environment with a layout: the block's binding switched a whole cycle"
compositor_test_end
