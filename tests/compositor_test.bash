# What the tests of a compositor in a Debian root share (sourced by
# tests/labwc_test.sh and tests/wayfire_test.sh, after they set name): the
# root, the private mount namespace, the README's block, the client that
# reads the layout the compositor applies, and the key presses.
# shellcheck disable=SC2154 # here, name and layouts are the sourcing script's
source "$here/debian_root.bash"
source "$here/nested_sway.bash"

skip() {
  echo "$name test skipped: $1"
  exit 77
}
fail() {
  echo "$name test: $1"
  for log in "$work"/*.log; do
    echo "--- the last lines of $(basename "$log")"
    tail -n 20 "$log"
  done
  exit 1
}

# The packages of the root: the compositors, the headless sway and its
# virtual keyboard, and the client.
root_packages=(sway wtype labwc wayfire libxkbcommon-tools xkb-data)

# compositor_test_prepare PACKAGE SUITE KBROTATE KBROTATE_SWAY_APPLY
# KBROTATE_NOTIFY SOURCE_DIR ROOT_CACHE: makes or reuses the root of SUITE
# (KBROTATE_TEST_SUITE when it is set) under ROOT_CACHE, goes into a mount
# namespace of its own (running the script again there), and prepares the
# user's home with the programs in ~/.local/bin and a copy of the source's
# README and examples in $work/src. Sets suite, root and version
# (PACKAGE's, in the root). The compositors' starts skip the test when
# they fail, as the roots' own programs are not this tree's.
compositor_test_prepare() {
  local package=$1 binary program
  binary=$(realpath "$3")
  for program in "$binary" "$4" "$5"; do
    grep -q 'There is no dynamic section' <<<"$(readelf -dW "$program" 2>&1)" ||
      skip "$program is not static, so it would not run in a Debian root (the test preset's build is)"
  done
  suite=${KBROTATE_TEST_SUITE:-$2}
  root=$7/$suite
  if [[ -z ${KBROTATE_COMPOSITOR_NAMESPACE:-} ]]; then
    debian_root "$root" "$suite" "${root_packages[@]}" || skip "$root_failure"
    command -v unshare >/dev/null || skip "unshare is not installed (Debian package util-linux)"
    KBROTATE_COMPOSITOR_NAMESPACE=1 exec unshare --mount --propagation private "$0" "${@:3}" ||
      skip "cannot make a private mount namespace (unshare --mount fails)"
  fi
  # shellcheck disable=SC2034 # the sourcing script's
  version=$(root_package_version "$root" "$package")
  nested_sway_in_root "$root"
  nested_start_failed=skip
  nested_sway_prepare "$binary" "$(realpath "$4")" "$(realpath "$5")"
  mkdir -p "$work/src"
  cp -R "$6/README.md" "$6/examples" "$work/src/"
  chmod -R a+rX "$work/src"
}

# Runs the README's block after <!-- setup: MARKER --> as the user, in the
# copy of the source, as a user runs it. Files of the root's packages that
# the block starts from (STARTS_FROM...) must be there, or the test skips:
# the root's Debian no longer ships them.
run_readme_block() {
  local block file
  for file in "${@:2}"; do
    [[ -e $root$file ]] || skip "Debian $suite's $name has no $file, which the README's block starts from"
  done
  block=$(awk -v marker="<!-- setup: $1 -->" '
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
    $0 == marker { found = 1 }' "$work/src/README.md")
  [[ $block ]] || fail "README.md: no block after <!-- setup: $1 -->"
  [[ -z ${run_as[*]} ]] || chown -R "$user:$(id -g "$user")" "$home"
  as_user sh -ec "cd $work/src && $block" >"$work/block.log" 2>&1 || fail "the README's $1 block failed: $(cat "$work/block.log")"
}

# start_nested [NAME=VALUE]... COMPOSITOR: starts the compositor nested in
# the headless sway, with its log in nested.log, and waits for its display
# socket; when it ends or makes none within 20 s, the test skips with the
# compositor's first error line. Sets nested_pid.
start_nested() {
  local why
  start "$work/nested.log" WAYLAND_DISPLAY="$display" WLR_BACKENDS=wayland "$@"
  nested_pid=$started
  wait_for 20 nested_up
  if ! nested_display >/dev/null; then
    why=$(grep -m 1 -E '^EE |\[ERROR\]' "$work/nested.log" || tail -n 1 "$work/nested.log")
    skip "$name $version made no display socket nested in the headless sway: $why"
  fi
}
nested_up() { nested_display >/dev/null || ended "$nested_pid"; }

# Starts xkbcli interactive-wayland as a client of the compositor on
# display SOCKET; it prints the layout of each key it gets.
start_client() {
  : >"$work/client.log"
  start "$work/client.log" WAYLAND_DISPLAY="$1" stdbuf -oL xkbcli interactive-wayland
  # shellcheck disable=SC2034 # the sourcing script's
  client_pid=$started
}
# The name of the layout the client got the last key in: xkbcommon 1.7
# prints it as "layout [ NAME (INDEX) ]", later ones as "[ #INDEX NAME ]".
client_layout() {
  sed -n 's/.* layout \[ \(.*\) \] level .*/\1/; T; s/^#[0-9]* //; s/ ([0-9]*)$//; p' "$work/client.log" 2>/dev/null |
    tail -n 1
}
# Presses space and holds when the client then got it in layout LAYOUT
# (its name as xkeyboard-config describes it).
client_has() {
  local want lines
  want=$(layout_name "$1")
  lines=$(grep -c '' "$work/client.log" 2>/dev/null || true)
  press_space_with
  wait_for 2 client_got_key_after "$lines" || return 1
  [[ $(client_layout) == "$want" ]]
}
client_got_key_after() { (($(grep -c '' "$work/client.log") > $1)); }
file_holds() { [[ $(file_layout) == "$1" ]]; }

# client_starts_with LAYOUT: the client gets the file's first LAYOUT, or
# the test skips when the client's lines tell no layout at all (another
# xkbcommon's way of printing them).
client_starts_with() {
  wait_for 10 client_has "$1" && return 0
  [[ -n $(client_layout) ]] || skip "xkbcli interactive-wayland printed no layout this test can read: $(tail -n 1 "$work/client.log")"
  fail "the client does not get the file's $1: $(client_layout)"
}

# press_cycle N: N presses of the example's key; after each the file holds
# the next layout of $layouts and the client gets it.
press_cycle() {
  local steps=$1 step from want pressed elapsed
  for ((step = 1; step <= steps; step++)); do
    from=${layouts[(step - 1) % ${#layouts[@]}]}
    want=${layouts[step % ${#layouts[@]}]}
    pressed=$EPOCHREALTIME
    press_mod_alt_space
    wait_for 10 file_holds "$want" || fail "switch $step: the file holds '$(file_layout)', not $want"
    wait_for 10 client_has "$want" || fail "switch $step: the file holds $want, the client gets '$(client_layout)'"
    elapsed=$(((${EPOCHREALTIME/./} - ${pressed/./}) / 1000))
    echo "switch $step: $from -> $want, the client gets $(layout_name "$want") (within $elapsed ms of the key press)"
  done
}

compositor_test_end() {
  echo "$name test passed"
}
