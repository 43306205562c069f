# A real sway to try the tool's key binding on, for tests/sway_test.sh and
# bench/sway_latency (sourced by both). A headless sway holds a virtual
# keyboard; a second sway, nested inside it as a window, sees a real keyboard
# device whose layout follows its configuration, and reads its files from a
# home of its own.
#
# It can never reach the desktop of whoever runs it: everything runs as an
# unprivileged user (nobody, when run as root, as sway refuses root) in a
# private runtime directory, with a clean environment (no WAYLAND_DISPLAY,
# SWAYSOCK or HYPRLAND_INSTANCE_SIGNATURE), and every process it started is
# ended by its id when the script exits.
#
# The sourcing script defines fail MESSAGE (which must exit), calls
# nested_sway_missing, then nested_sway_prepare, writes its files into
# $home/.config/sway, and calls nested_sway_start CONFIG. With KEEP_LOG set
# to a path, the nested sway's log is copied there at the end.
#
# Another compositor nests the same way: the script calls
# nested_parent_start in place of nested_sway_start and starts the
# compositor itself with WAYLAND_DISPLAY=$display. With nested_sway_in_root
# ROOT called first (as root, in a private mount namespace of the script's
# own), every program runs in the Debian root ROOT (tests/debian_root.bash
# makes one), which sees the work directory at the same path as the script.

layout_names=/usr/share/X11/xkb/rules/evdev.lst
nested_root=
# What a failed start of the headless sway or its keyboard calls.
nested_start_failed=fail

# Runs the programs in ROOT, which must hold sway, wtype and xkb-data.
nested_sway_in_root() {
  nested_root=$1
  layout_names=$nested_root/usr/share/X11/xkb/rules/evdev.lst
}

# What is missing to run the compositors, with the Debian package that
# brings it; nothing when all is there.
nested_sway_missing() {
  local need
  [[ -z $nested_root ]] || return 0
  for need in sway:sway swaymsg:sway wtype:wtype; do
    command -v "${need%%:*}" >/dev/null || { echo "${need%%:*} is not installed (Debian package ${need#*:})"; return; }
  done
  [[ -r $layout_names ]] || { echo "$layout_names is missing (Debian package xkb-data)"; return; }
  if ((EUID == 0)); then
    command -v setpriv >/dev/null || { echo "setpriv is not installed (Debian package util-linux)"; return; }
    id nobody >/dev/null 2>&1 || echo "there is no user nobody to run sway as"
  fi
}

# Makes the work directory: $home (the user's home) and $runtime (the
# private runtime directory), and installs KBROTATE, APPLY (the companion)
# and NOTIFY in $home/.local/bin as kbrotate, kbrotate-sway-apply and
# kbrotate-notify, as the README's install to ~/.local does. The commands
# sway runs get a compositor's PATH, /usr/bin:/bin (NESTED_SWAY_PATH when it
# is set), which lacks that directory.
nested_sway_prepare() {
  local binary=$1 apply=$2 notify=$3
  run_as=()
  if ((EUID == 0)); then
    run_as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    user=nobody
  else
    user=$(id -un)
  fi
  uid=$(id -u "$user")
  work=$(mktemp -d)
  trap nested_sway_finish EXIT
  [[ -z $nested_root ]] || enter_root
  trap 'exit 143' TERM
  trap 'exit 130' INT
  chmod 755 "$work"
  home=$work/home
  runtime=$work/runtime
  mkdir -p "$home/.config/sway" "$home/.local/bin" "$runtime"
  chmod 700 "$runtime"
  install -m 755 "$binary" "$home/.local/bin/kbrotate"
  install -m 755 "$apply" "$home/.local/bin/kbrotate-sway-apply"
  install -m 755 "$notify" "$home/.local/bin/kbrotate-notify"
  # Every process started from here carries this mark in its environment,
  # the commands sway runs for a key binding too, so that each can be found
  # and ended by its id.
  mark="KBROTATE_NESTED_SWAY=$work"
  user_env=(HOME="$home" XDG_RUNTIME_DIR="$runtime" PATH="${NESTED_SWAY_PATH:-/usr/bin:/bin}" LANG=C.UTF-8 "$mark")
}

# Mounts what the programs need in the root, and the work directory at its
# own path; the user nobody has the same ids in the root as here. The mounts
# end with the script's mount namespace.
enter_root() {
  local dir
  for dir in proc sys dev; do
    mountpoint -q "$nested_root/$dir" || mount --rbind "/$dir" "$nested_root/$dir" || fail "cannot mount /$dir in $nested_root"
  done
  mkdir -p "$nested_root$work"
  mount --bind "$work" "$nested_root$work" || fail "cannot mount $work in $nested_root"
  [[ $(chroot "$nested_root" id -u nobody) == "$uid" ]] || fail "nobody has another id in $nested_root"
  run_as=(chroot "$nested_root" "${run_as[@]}")
}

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
# Ends every marked process: SIGTERM, then SIGKILL for those still there
# after 5 s.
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
nested_sway_finish() {
  [[ -n ${KEEP_LOG:-} && -n ${work:-} ]] && cp "$work"/nested.log "$KEEP_LOG"
  [[ -n ${mark:-} ]] && end_processes
  [[ -n ${work:-} ]] && rm -rf "$work"
  [[ -n $nested_root && -n ${work:-} ]] && { umount "$nested_root$work" 2>/dev/null; rmdir "$nested_root$work" 2>/dev/null; }
  return 0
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

# Starts the headless sway, the virtual keyboard and the nested sway with
# CONFIG, and waits until the nested one shows a keyboard. Sets parent and
# nested (their command sockets) and display (the headless one's).
nested_sway_start() {
  local config=$1
  nested_parent_start
  start "$work/nested.log" WAYLAND_DISPLAY="$display" WLR_BACKENDS=wayland WLR_RENDERER=pixman \
    sway -c "$config"
  nested=$(socket_of "$started")
  wait_for 20 has_keyboard || fail "the nested sway shows no keyboard"
}

# Starts the headless sway and the virtual keyboard. Sets parent (its
# command socket) and display (its display socket).
nested_parent_start() {
  local socket
  printf 'xwayland disable\n' >"$work/parent.conf"
  [[ -z ${run_as[*]} ]] || chown -R "$user:$(id -g "$user")" "$home" "$runtime"
  start "$work/parent.log" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/parent.conf"
  parent=$(socket_of "$started")
  wait_for 20 swaymsg_to "$parent" -t get_version >/dev/null 2>&1 || "$nested_start_failed" "the headless sway did not start"
  display=
  for socket in "$runtime"/wayland-[0-9]*; do
    if [[ -e $socket && $socket != *.lock ]]; then display=${socket##*/}; break; fi
  done
  [[ $display ]] || "$nested_start_failed" "the headless sway made no display socket"

  # The virtual keyboard gives the headless sway's seat a keyboard, which
  # the nested sway then sees as a device of its own.
  start "$work/wtype.log" WAYLAND_DISPLAY="$display" wtype -s 3600000 a
  wait_for 20 parent_has_keyboard || "$nested_start_failed" "the virtual keyboard did not appear"
}
# The display socket of the runtime directory that the headless sway did
# not make, once there is one: the nested compositor's.
nested_display() {
  local socket
  for socket in "$runtime"/wayland-[0-9]*; do
    [[ -e $socket && $socket != *.lock && ${socket##*/} != "$display" ]] && { echo "${socket##*/}"; return 0; }
  done
  return 1
}
parent_has_keyboard() { swaymsg_to "$parent" -t get_inputs | grep -q '"type": "keyboard"'; }

# The names sway reports for the active layouts of the nested sway's
# keyboards, one a line (device names differ between sway versions, so they
# are found by type).
active_layouts() {
  swaymsg_to "$nested" -t get_inputs 2>/dev/null | awk '
    /^  \{/ {type = ""; name = ""}
    /^    "type": / {type = $2}
    /^    "xkb_active_layout_name": / {sub(/^[^:]*: "/, ""); sub(/",?$/, ""); name = $0}
    /^  \}/ && type ~ /"keyboard"/ {print name}'
}
has_keyboard() { [[ -n $(active_layouts) ]]; }
# Holds when every keyboard of the nested sway has the layout named NAME.
all_active() {
  local active
  active=$(active_layouts)
  [[ $active ]] && [[ -z $(grep -vxF -- "$1" <<<"$active") ]]
}

# The description of a layout, or of a layout with its variant written
# LAYOUT(VARIANT), as sway reports it.
layout_name() {
  local layout=${1%%(*} variant=
  [[ $1 != *'('* ]] || { variant=${1#*(}; variant=${variant%)}; }
  awk -v code="$layout" -v variant="$variant" '/^! /{section = $2; next}
    variant == "" && section == "layout" && $1 == code {sub(/^ *[^ ]+ +/, ""); print; exit}
    variant != "" && section == "variant" && $1 == variant && $2 == code ":" {sub(/^ *[^ ]+ +[^ ]+ +/, ""); print; exit}' \
    "$layout_names"
}

# Presses $mod+Alt+space ($mod being Mod4) in the headless sway; it reaches
# the nested one as a key code. wtype numbers the keys of its keymap in the
# order it meets them, and the nested sway reads a code as its own layout
# does, so space must be the 57th key wtype meets (evdev's KEY_SPACE): 56
# other keys are only released first, which presses nothing.
press_mod_alt_space() { press_space_with logo alt; }
# Presses space with the modifiers MODIFIER... (wtype's names) held.
press_space_with() {
  local key fillers=() held=() released=()
  for key in a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9 \
    F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 F13 F14 F15 F16 F17 F18 F19 F20; do
    fillers+=(-p "$key")
  done
  for key; do
    held+=(-M "$key")
    released=(-m "$key" "${released[@]}")
  done
  as_user WAYLAND_DISPLAY="$display" wtype "${fillers[@]}" "${held[@]}" -k space "${released[@]}"
}
