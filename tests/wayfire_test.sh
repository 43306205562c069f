#!/usr/bin/env bash
# The bundled wayfire example against a real wayfire, nested in a headless
# sway (tests/nested_sway.bash), in a Debian root (tests/debian_root.bash)
# of Debian unstable unless KBROTATE_TEST_SUITE names another suite: the
# wayfire 0.9 of Debian 13 does not start without a DRM device, which a
# nested one does not get here, while 0.10 does. The README's
# wayfire block runs as it stands, in a new user's home, on Debian's example
# wayfire.ini; then the test presses the example's key and checks after
# each press that the file moved one step and that a client of wayfire
# (xkbcli interactive-wayland) gets the file's layout, a layout with its
# variant too.
#
# Usage: wayfire_test.sh KBROTATE KBROTATE_SWAY_APPLY KBROTATE_NOTIFY SOURCE_DIR ROOT_CACHE
# Exit status 77: the root cannot be made, or wayfire cannot start in it
# (the reason is printed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=wayfire
source "$here/compositor_test.bash"

compositor_test_prepare wayfire sid "$@"
run_readme_block wayfire /usr/share/doc/wayfire/examples/wayfire.ini
config=$home/.config/wayfire.ini
list=$home/.config/wayfire-layouts.txt
[[ -e $config ]] || fail "the README's block made no $config"
file_layout() { sed -n 's/^xkb_layout = //p' "$config"; }

nested_parent_start
start_nested wayfire
start_client "$(nested_display)"
echo "wayfire $version in Debian $suite, as $user, with Debian's example wayfire.ini and the README's block"

mapfile -t layouts < <(grep -v '^[[:space:]]*$' "$list")
((${#layouts[@]} >= 3)) || fail "the example lists fewer than three layouts"
[[ $(file_layout) == "${layouts[0]}" ]] || fail "the example's file holds $(file_layout), not ${layouts[0]}"
client_starts_with "${layouts[0]}"
press_cycle "$((2 * ${#layouts[@]}))"

# A layout with its variant in the list; wayfire reads the file again when
# it is written (in place, as kbrotate writes it).
printf '%s\n' us 'de(nodeadkeys)' 'us(altgr-intl)' >"$list"
sed 's/^xkb_layout = .*/xkb_layout = us/' "$config" >"$work/wayfire.ini"
cat "$work/wayfire.ini" >"$config"
layouts=(us 'de(nodeadkeys)' 'us(altgr-intl)')
wait_for 10 client_has us || fail "after writing us, the client gets $(client_layout)"
press_cycle "${#layouts[@]}"
# wayfire's own lines start with their level (EE, II, ...); what the
# binding's programs print does not.
errors=$(grep -v '^[A-Z][A-Z] ' "$work/nested.log" | grep -i 'kbrotate' || true)
[[ -z $errors ]] || fail "the binding printed, in wayfire's log: $errors"
echo "wayfire's log: no word from kbrotate-notify"
compositor_test_end
