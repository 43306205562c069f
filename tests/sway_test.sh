#!/usr/bin/env bash
# The bundled sway example against a real sway. A headless sway holds a
# virtual keyboard; a second sway, nested inside it as a window, sees a real
# keyboard device and reads the example's files from a home of its own. The
# test presses the example's key binding and checks that sway applies every
# switch, that runs started together each move the layout one step, and that
# sway found nothing wrong in its configuration.
#
# It can never reach the desktop of whoever runs it: everything runs as an
# unprivileged user (nobody, when the test runs as root) in a private runtime
# directory, with a clean environment (no WAYLAND_DISPLAY, SWAYSOCK or
# HYPRLAND_INSTANCE_SIGNATURE), and every process it started is ended by its
# id before it exits.
#
# Usage: sway_test.sh KBROTATE EXAMPLES_DIR
# Exit status 77: a program it needs is missing (the reason is printed).
set -euo pipefail
binary=$(realpath "$1")
examples=$(realpath "$2")/sway

skip() {
  echo "sway test skipped: $1"
  exit 77
}
command -v sway >/dev/null || skip "sway is not installed (Debian package sway)"
command -v swaymsg >/dev/null || skip "swaymsg is not installed (Debian package sway)"
command -v wtype >/dev/null || skip "wtype is not installed (Debian package wtype)"
layout_names=/usr/share/X11/xkb/rules/evdev.lst
[[ -r $layout_names ]] || skip "$layout_names is missing (Debian package xkb-data)"

# Who runs the compositors: sway refuses to run as root.
run_as=()
if ((EUID == 0)); then
  command -v setpriv >/dev/null || skip "setpriv is not installed (Debian package util-linux)"
  id nobody >/dev/null 2>&1 || skip "there is no user nobody to run sway as"
  run_as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  user=nobody
else
  user=$(id -un)
fi
uid=$(id -u "$user")

work=$(mktemp -d)
chmod 755 "$work"
home=$work/home
runtime=$work/runtime
mkdir -p "$home/.config/sway" "$runtime" "$work/bin"
chmod 700 "$runtime"
cp "$binary" "$work/bin/kbrotate"
cp "$examples/inputs.conf" "$examples/kb_layouts.txt" "$home/.config/sway/"
# The example is a part of the user's main configuration, after the line
# that sets $mod. Xwayland is left out: nothing here needs it.
{
  printf 'set $mod Mod4\nxwayland disable\n'
  cat "$examples/config"
} >"$work/nested.conf"
printf 'xwayland disable\n' >"$work/parent.conf"
[[ -z ${run_as[*]} ]] || chown -R "$user:$(id -g "$user")" "$home" "$runtime"

# Every process started from here carries this mark in its environment, the
# commands sway runs for a key binding too, so that each can be found and
# ended by its id.
mark="KBROTATE_SWAY_TEST=$work"
user_env=(HOME="$home" XDG_RUNTIME_DIR="$runtime" PATH="$work/bin:/usr/local/bin:/usr/bin:/bin" LANG=C.UTF-8 "$mark")
as_user() { "${run_as[@]}" env -i "${user_env[@]}" "$@"; }
# Starts COMMAND... in the background with its output in LOG; started is its
# process id (the same process all the way to the command itself).
start() {
  local log=$1
  shift
  "${run_as[@]}" env -i "${user_env[@]}" "$@" >"$log" 2>&1 &
  started=$!
}

marked_processes() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    ((pid != $$)) || continue
    grep -qzx -- "$mark" "$entry/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}
# A process that is gone, or a zombie waiting for its parent.
ended() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [[ ${stat%% *} == Z ]]
}
end_processes() {
  local pids signal pid tries
  for signal in TERM KILL; do
    mapfile -t pids < <(marked_processes)
    ((${#pids[@]})) || break
    for pid in "${pids[@]}"; do kill "-$signal" "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
      for ((tries = 100; tries > 0; tries--)); do
        ended "$pid" && break
        sleep 0.05
      done
    done
  done
  wait 2>/dev/null || true
}
finish() {
  end_processes
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "sway test: $1"
  for log in "$work"/*.log; do
    echo "--- the last lines of $(basename "$log")"
    tail -n 20 "$log"
  done
  exit 1
}
# Polls CONDITION... every 50 ms until it holds, for at most SECONDS.
wait_for() {
  local seconds=$1 deadline
  shift
  deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# sway names its command socket after the user and its process id.
socket_of() { echo "$runtime/sway-ipc.$uid.$1.sock"; }
swaymsg_to() {
  local socket=$1
  shift
  as_user swaymsg -s "$socket" "$@"
}

start "$work/parent.log" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/parent.conf"
parent=$(socket_of "$started")
wait_for 20 swaymsg_to "$parent" -t get_version >/dev/null 2>&1 || fail "the headless sway did not start"
display=$(cd "$runtime" && ls -d wayland-[0-9]* | grep -v '\.lock$' | head -n 1)
[[ $display ]] || fail "the headless sway made no display socket"

# The virtual keyboard gives the headless sway's seat a keyboard, which the
# nested sway then sees as a device of its own.
start "$work/wtype.log" WAYLAND_DISPLAY="$display" wtype -s 3600000 a
parent_has_keyboard() { swaymsg_to "$parent" -t get_inputs | grep -q '"type": "keyboard"'; }
wait_for 20 parent_has_keyboard || fail "the virtual keyboard did not appear"

start "$work/nested.log" WAYLAND_DISPLAY="$display" WLR_BACKENDS=wayland WLR_RENDERER=pixman \
  sway -c "$work/nested.conf"
nested=$(socket_of "$started")

# The names sway reports for the layouts of the keyboard devices (device
# names differ between sway versions, so they are found by type).
active_layouts() {
  swaymsg_to "$nested" -t get_inputs 2>/dev/null | awk '
    /^  \{/ {type = ""; name = ""}
    /^    "type": / {type = $2}
    /^    "xkb_active_layout_name": / {sub(/^[^:]*: "/, ""); sub(/",?$/, ""); name = $0}
    /^  \}/ && type ~ /"keyboard"/ {print name}'
}
has_keyboard() { [[ -n $(active_layouts) ]]; }
wait_for 20 has_keyboard || fail "the nested sway shows no keyboard"

# The description of a layout, as sway reports it.
layout_name() {
  awk -v code="$1" '/^! /{in_layouts = ($2 == "layout"); next}
    in_layouts && $1 == code {sub(/^ *[^ ]+ +/, ""); print; exit}' "$layout_names"
}
config=$home/.config/sway/inputs.conf
list=$home/.config/sway/kb_layouts.txt
file_layout() { sed -n 's/^ *xkb_layout  *\([^ ]*\) *$/\1/p' "$config"; }
# Holds when the file names LAYOUT and every keyboard of sway has it.
applied() {
  local want=$1 name active
  [[ $(file_layout) == "$want" ]] || return 1
  name=$(layout_name "$want")
  active=$(active_layouts)
  [[ $active ]] && [[ -z $(grep -vxF -- "$name" <<<"$active") ]]
}
# Every switch the binding made ends with a reload, whose answer goes to
# sway's own output.
reloads() { grep -c '"success": true' "$work/nested.log" || true; }
reloaded() { (($(reloads) >= $1)); }

# The key of the example's binding, pressed in the headless sway, reaches
# the nested one as a key code. wtype numbers the keys of its keymap in the
# order it meets them, and the nested sway reads a code as its own layout
# does, so space must be the 57th key wtype meets (evdev's KEY_SPACE): 56
# other keys are only released first, which presses nothing.
binding=$(grep -m 1 '^bindsym ' "$examples/config")
keys=${binding#bindsym }
keys=${keys%% *}
[[ $keys == '$mod+Alt+space' ]] || fail "the example binds $keys; this test presses \$mod+Alt+space"
fillers=()
for key in a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9 \
  F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 F13 F14 F15 F16 F17 F18 F19 F20; do
  fillers+=(-p "$key")
done
((${#fillers[@]} == 112)) || fail "not 56 keys before space"
press_binding() { as_user WAYLAND_DISPLAY="$display" wtype "${fillers[@]}" -M logo -M alt -k space -m alt -m logo; }

mapfile -t layouts < <(grep -v '^[[:space:]]*$' "$list")
((${#layouts[@]} >= 3)) || fail "the example lists fewer than three layouts"
wait_for 20 applied "${layouts[0]}" || fail "sway did not start with ${layouts[0]}: $(active_layouts)"
echo "sway $(sway --version | sed 's/^sway version //'), as $user; the example's binding: $binding"

# A whole cycle and one more switch, each pressed as the key of the binding.
steps=$((${#layouts[@]} + 1))
for ((step = 1; step <= steps; step++)); do
  from=${layouts[(step - 1) % ${#layouts[@]}]}
  want=${layouts[step % ${#layouts[@]}]}
  started=$EPOCHREALTIME
  press_binding
  wait_for 10 applied "$want" ||
    fail "switch $step: the file holds '$(file_layout)', sway reports '$(active_layouts)', not $want"
  wait_for 10 reloaded "$step" || fail "switch $step: no reload answered"
  elapsed=$(((${EPOCHREALTIME/./} - ${started/./}) / 1000))
  echo "switch $step: $from -> $want, sway reports $(layout_name "$want") ($elapsed ms after the key press)"
done

# A burst: runs of the binding's command started together, by sway itself,
# move the layout exactly that many steps. The list is longer than the
# burst, so every run must have moved it for the last layout to be reached.
command=${binding#* exec }
burst=${layouts[steps % ${#layouts[@]}]}
more=(es it pt gb se no dk fi pl cz sk hu ro tr gr ee lv lt ie is nl be ch at hr si rs bg ua)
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
