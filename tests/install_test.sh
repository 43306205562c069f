#!/usr/bin/env bash
# Installs kbrotate as its users do and removes it as the README says, in a
# private mount namespace in which /usr, /etc, /var, /home and the build
# directory are overlays on a temporary directory, so nothing outlives the
# test:
#   - root installs to /usr/local, then a new user to ~/.local from the same
#     build directory, which the user owns (as a user's own build is);
#   - kbrotate-notify, run from ~/.local/bin (or through a link to it, or
#     copied alone elsewhere) with a $PATH that lacks ~/.local/bin, switches
#     with its own copy of kbrotate's code (no kbrotate on the $PATH runs),
#     takes the defaults from its own directory, and hands the failure line
#     to notify-send and logger, or to logger alone where notify-send is
#     missing;
#   - the key bindings of the installed examples, as they stand, run with a
#     compositor's PATH (/usr/bin:/bin) after the install to /usr/local, to
#     ~/.local and of the .deb (where cpack and dpkg are installed): each
#     switches its file, sway's hands the layout to a stand-in for sway's
#     socket (FAKE_SWAY), labwc's (run without a shell, as labwc runs it)
#     runs a stand-in for labwc --reconfigure, and a failure of the switch
#     or of the hand-over reaches notify-send and logger;
#   - the command that doc/building.md gives for each prefix removes every
#     file the install put there, and nothing else;
#   - every link of an installed document leads to an installed file.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR FAKE_SWAY
# Exit status 77, with the reason: not root, or unshare, useradd, runuser or
# overlayfs is missing.
set -euo pipefail
inside=false
if [[ $1 == --inside ]]; then
  inside=true
  shift
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
fake_sway=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
user=kbrotate-install
failed=0
fail() {
  echo "FAILED  $*"
  failed=1
}

# readme_command MARKER: the command in the fenced block that follows the
# line <!-- uninstall: MARKER --> in doc/building.md.
readme_command() {
  local block
  block=$(awk -v marker="<!-- uninstall: $1 -->" '
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }
    $0 == marker { found = 1 }' "$source_dir/doc/building.md")
  [[ -n $block && $block != *$'\n'* ]] || return 1
  printf '%s\n' "$block"
}

# removes_install PREFIX MANIFEST: no file of MANIFEST is left, and the
# files put under PREFIX beside the install (PREFIX/bin/other and
# PREFIX/share/doc/other/file) are still there.
removes_install() {
  local prefix=$1 manifest=$2 path left=0
  # The manifest's last line has no line feed.
  while IFS= read -r path || [[ -n $path ]]; do
    if [[ -e $path || -L $path ]]; then
      fail "$prefix: $path is left after the command of doc/building.md"
      left=1
    fi
  done <"$manifest"
  [[ ! -e $prefix/share/doc/kbrotate ]] || { fail "$prefix: share/doc/kbrotate is left"; left=1; }
  for path in "$prefix/bin/other" "$prefix/share/doc/other/file"; do
    [[ -f $path ]] || { fail "$prefix: the command of doc/building.md removed $path, which is not kbrotate's"; left=1; }
  done
  ((left)) || echo "ok      $prefix: the command of doc/building.md removes all $(grep -c '' "$manifest") installed files and nothing else"
}

# links_resolve DOC_DIR: every relative link of the Markdown files under
# DOC_DIR names a file that is there.
links_resolve() {
  local doc=$1 file target left=0
  while IFS= read -r file; do
    while IFS= read -r target; do
      target=${target%%#*}
      [[ -z $target || $target == *://* ]] && continue
      [[ -e $(dirname "$file")/$target ]] || { fail "$file links $target, which is not installed"; left=1; }
    done < <(grep -o '](\([^)]*\))' "$file" | sed 's/^](//; s/)$//' || true)
  done < <(find "$doc" -name '*.md')
  ((left)) || echo "ok      $doc: every link of its documents leads to an installed file"
}

# bindings_work WHAT: the key bindings of the examples installed in
# $examples, with their files set up in the user's home as the README sets
# them up, run as the user with a compositor's PATH, each as its compositor
# runs a command (sh -c; labwc's without a shell, its ~ made the home).
bindings_work() {
  local what=$1 name command config status out want
  local -a words
  local -A files=([sway]=.config/sway/inputs.conf [hyprland]=.config/hypr/inputs.lua
    [hyprland-0.54]=.config/hypr/inputs.conf [wayfire]=.config/wayfire.ini [labwc]=.config/labwc/environment)
  for name in sway hyprland hyprland-0.54 wayfire labwc; do
    as_user "rm -rf ~/.config && mkdir -p ~/.config/sway ~/.config/hypr ~/.config/labwc"
    case $name in
      sway) command=$(sed -n 's/^bindsym [^ ]* exec //p' "$examples/sway/config")
        as_user "cp $examples/sway/inputs.conf $examples/sway/kb_layouts.txt ~/.config/sway/" ;;
      hyprland) command=$(sed -n 's/.*hl\.dsp\.exec_cmd("\(.*\)")).*/\1/p' "$examples/hyprland/hyprland.lua")
        as_user "cp $examples/hyprland/inputs.lua $examples/hyprland/kb_layouts.txt ~/.config/hypr/" ;;
      hyprland-0.54) command=$(sed -n 's/^bind = .*, exec, //p' "$examples/hyprland-0.54/hyprland.conf")
        as_user "cp $examples/hyprland-0.54/inputs.conf $examples/hyprland-0.54/kb_layouts.txt ~/.config/hypr/" ;;
      wayfire) command=$(sed -n 's/^command_kbrotate = //p' "$examples/wayfire/wayfire.ini")
        as_user "cp $examples/wayfire/wayfire.ini $examples/wayfire/wayfire-layouts.txt ~/.config/" ;;
      labwc) command=$(sed -n 's/.* command="\([^"]*\)".*/\1/p' "$examples/labwc/rc.xml")
        as_user "cp $examples/labwc/environment $examples/labwc/kb_layouts.txt ~/.config/labwc/" ;;
    esac
    config=$home/${files[$name]}
    : >"$calls"
    : >"$labwc_calls"
    rm -f "$work/sent"
    status=0
    if [[ $name == labwc ]]; then
      # Run as execvp runs the words: none of them is an assignment.
      read -ra words <<<"${command//\~/$home}"
      out=$(runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin sh -c 'exec "$@"' sh "${words[@]}" 2>&1) ||
        status=$?
      [[ $(<"$labwc_calls") == 'labwc|--reconfigure|' ]] || fail "$what: the labwc binding ran '$(<"$labwc_calls")', not labwc --reconfigure"
    else
      out=$(runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin SWAYSOCK="$work/sway.sock" sh -c "$command" 2>&1) ||
        status=$?
    fi
    ((status == 0)) || fail "$what: the $name binding exited with $status: $out"
    grep -q 'kb_layout.*de' "$config" || fail "$what: the $name binding did not switch $config"
    [[ -z $(<"$calls") ]] || fail "$what: the $name binding called $(<"$calls")"
    if [[ $name == sway ]]; then
      want=$'input | type:keyboard | xkb_layout | de\n--'
      [[ $(cat "$work/sent" 2>/dev/null) == "$want" ]] || fail "$what: sway was sent '$(cat "$work/sent" 2>/dev/null)'"
    fi
  done
  # sway's binding, each of its parts failing: the line reaches the user.
  # (The last one is sway refusing what it is sent.)
  local -a failures=(
    "rm ~/.config/sway/kb_layouts.txt|Error cycling keyboard layout: open $home/.config/sway/kb_layouts.txt: No such file or directory"
    "echo 'input type:keyboard xkb_layout us' >~/.config/sway/inputs.conf; printf 'us\\nus;exec\\n' >~/.config/sway/kb_layouts.txt|kbrotate-sway-apply: $home/.config/sway/inputs.conf line 1: 'us;exec' is not a layout (letters, digits, _ and -, a variant in parentheses, commas between the layouts of a group); nothing was sent to sway"
    "|kbrotate-sway-apply: sway did not apply $home/.config/sway/inputs.conf: [ { \"success\": false, \"error\": \"Failed to compile keymap\" } ]"
  )
  command=$(sed -n 's/^bindsym [^ ]* exec //p' "$examples/sway/config")
  local entry breaking line
  for entry in "${failures[@]}"; do
    breaking=${entry%%|*}
    line=${entry#*|}
    as_user "rm -rf ~/.config && mkdir -p ~/.config/sway && cp $examples/sway/inputs.conf $examples/sway/kb_layouts.txt ~/.config/sway/"
    if [[ -n $breaking ]]; then
      as_user "$breaking"
    else
      printf '%s\n' "printf '%s' '[ { \"success\": false, \"error\": \"Failed to compile keymap\" } ]'" >"$work/sway.answer"
    fi
    : >"$calls"
    status=0
    out=$(runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin SWAYSOCK="$work/sway.sock" sh -c "$command" 2>/dev/null) ||
      status=$?
    ((status == 1)) || fail "$what: sway's binding after '$breaking' exited with $status"
    [[ $out == "$line" ]] || fail "$what: sway's binding after '$breaking' printed '$out', not '$line'"
    want="notify-send|-u|critical|kbrotate|$line|"$'\n'"logger|-t|kbrotate|--|$line|"
    [[ $(<"$calls") == "$want" ]] || fail "$what: sway's binding after '$breaking': the calls were '$(<"$calls")'"
    rm -f "$work/sway.answer"
  done
  ((failed)) || echo "ok      $what: the examples' bindings work with PATH=/usr/bin:/bin, and each failure of sway's reaches the user"
}

if $inside; then
  work=$4
  set -E
  trap 'echo "FAILED  exit status $? from line $LINENO: $BASH_COMMAND"' ERR
  for dir in usr etc var home; do
    mkdir -p "$work/$dir/upper" "$work/$dir/work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$work/$dir/upper,workdir=$work/$dir/work" "/$dir"
  done
  useradd -m -s /bin/bash "$user"
  home=$(getent passwd "$user" | cut -d: -f6)
  as_user() { runuser -l "$user" -c "$1"; }
  # The source and build directories may lie under one that only root may
  # enter (the temporary directory of a CI run): each such directory on the
  # way is made enterable in this namespace only, by an overlay whose upper
  # layer is open, as a user's own checkout would be.
  open_way() {
    local dir='' part
    local -a parts
    IFS=/ read -ra parts <<<"${1#/}"
    for part in "${parts[@]}"; do
      dir+=/$part
      runuser -u "$user" -- test -x "$dir" && continue
      mkdir -p "$work/way$dir/upper" "$work/way$dir/work"
      chmod 0755 "$work/way$dir/upper"
      mount -t overlay overlay -o "lowerdir=$dir,upperdir=$work/way$dir/upper,workdir=$work/way$dir/work" "$dir"
    done
  }
  chmod a+rx "$work"
  open_way "$source_dir"
  open_way "$build"
  # The build directory as the user's own: its top directory belongs to the
  # user, the files in it stay root's.
  mkdir -p "$work/build/upper" "$work/build/work"
  chown "$user:" "$work/build/upper"
  mount -t overlay overlay -o "lowerdir=$build,upperdir=$work/build/upper,workdir=$work/build/work" "$build"
  chmod a+rx "$work"

  # Both installs from the one build directory; the second rewrites the
  # install manifest that the first left, which belongs to root.
  cmake --install "$build" --prefix /usr/local >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "root's cmake --install --prefix /usr/local"; exit 1; }
  cp "$build/install_manifest.txt" "$work/usr-local.manifest"

  # The stand-ins: notify-send and logger write down their arguments, and
  # sway's socket takes commands (the user may reach it).
  calls=$work/calls
  install -m 0666 /dev/null "$calls"
  for command in notify-send logger; do
    printf '#!/bin/sh\nprintf "%%s|" %s "$@" >>%s\necho >>%s\n' "$command" "$calls" "$calls" >"/usr/bin/$command"
    chmod 0755 "/usr/bin/$command"
  done
  # labwc's binding runs labwc --reconfigure after the switch.
  labwc_calls=$work/labwc-calls
  install -m 0666 /dev/null "$labwc_calls"
  printf '#!/bin/sh\nprintf "%%s|" labwc "$@" >>%s\n' "$labwc_calls" >/usr/bin/labwc
  chmod 0755 /usr/bin/labwc
  "$fake_sway" "$work/sway.sock" "$work/sent" "$work/sway.answer" &
  for ((i = 0; i < 100; i++)); do [[ -S $work/sway.sock ]] && break; sleep 0.02; done
  chmod 666 "$work/sway.sock"
  examples=/usr/local/share/doc/kbrotate/examples
  bindings_work "/usr/local"
  links_resolve /usr/local/share/doc/kbrotate
  as_user "cmake --install '$build' --prefix ~/.local" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "the user's cmake --install --prefix ~/.local after root's to /usr/local"; exit 1; }
  cp "$build/install_manifest.txt" "$work/home-local.manifest"
  echo "ok      root installs to /usr/local, then $user to ~/.local from the same build directory"

  examples=$home/.local/share/doc/kbrotate/examples
  bindings_work "$home/.local"

  # notify-send and logger write down their arguments; the kbrotate in
  # /usr/local/bin writes down that it ran, which it must not.
  for command in notify-send logger kbrotate; do
    printf '#!/bin/sh\nprintf "%%s|" %s "$@" >>%s\necho >>%s\n' "$command" "$calls" "$calls" >"/usr/local/bin/$command"
    chmod 0755 "/usr/local/bin/$command"
  done
  as_user 'mkdir -p ~/links ~/alone && ln -s ~/.local/bin/kbrotate-notify ~/links/switch &&
    cp ~/.local/bin/kbrotate-notify ~/alone/ && printf "us\nde\n" >~/kb_layouts.txt && echo "kb_layout = us" >~/inputs.conf'
  # The cases: how the wrapper is run, its arguments, the exit status and
  # the line handed on ("" for none).
  notify=$home/.local/bin/kbrotate-notify
  missing="Error cycling keyboard layout: open $home/missing.txt: No such file or directory"
  cases=(
    "$notify|-c $home/inputs.conf -l $home/missing.txt|1|$missing"
    "$home/links/switch|-c $home/inputs.conf -l $home/missing.txt|1|$missing"
    "$notify|-x|2|flag provided but not defined: -x"
    "$home/alone/kbrotate-notify|-c $home/inputs.conf|1|Error cycling keyboard layout: open $home/alone/kb_layouts.txt: No such file or directory"
    "$notify|-c $home/inputs.conf -l $home/kb_layouts.txt|0|"
    "$notify|-c $home/inputs.conf -l $home/kb_layouts.txt --then sh -c 'echo nope; exit 3'|3|nope"
    "$notify|-c $home/inputs.conf -l $home/kb_layouts.txt --then|2|kbrotate-notify: --then names no program"
    "$notify|-c $home/inputs.conf -l $home/kb_layouts.txt --then no-such-program|127|kbrotate-notify: no-such-program: not found"
  )
  # runs WRAPPER ARGUMENTS STATUS LINE HAS_NOTIFY: one case.
  runs() {
    local wrapper=$1 arguments=$2 status=$3 line=$4 has_notify=$5 got=0 out want
    : >"$calls"
    out=$(as_user "env PATH=/usr/local/bin:/usr/bin:/bin $wrapper $arguments" 2>"$work/stderr") || got=$?
    local what="$wrapper $arguments${has_notify:+ (no notify-send)}"
    ((got == status)) || fail "$what: exit status $got, not $status"
    if ((status == 1)); then
      [[ $out == "$line" ]] || fail "$what: printed '$out', not the failure line"
    elif [[ -n $line && $(head -n 1 "$work/stderr") != "$line" ]]; then
      fail "$what: standard error begins '$(head -n 1 "$work/stderr")', not '$line'"
    fi
    want=''
    if [[ -n $line ]]; then
      [[ -n $has_notify ]] || want+="notify-send|-u|critical|kbrotate|$line|"$'\n'
      want+="logger|-t|kbrotate|--|$line|"$'\n'
    fi
    [[ $(<"$calls") == "${want%$'\n'}" ]] || fail "$what: the calls were '$(<"$calls")', not '${want%$'\n'}'"
  }
  for entry in "${cases[@]}"; do
    IFS='|' read -r wrapper arguments status line <<<"$entry"
    runs "$wrapper" "$arguments" "$status" "$line" ''
  done
  # Four cases switched the layout, each once.
  [[ $(<"$home/inputs.conf") == 'kb_layout = us' ]] || fail "kbrotate-notify did not switch the layout once a case"
  # A program after --then that fails without a word: nothing is printed,
  # and the line says so.
  : >"$calls"
  got=0
  out=$(as_user "env PATH=/usr/local/bin:/usr/bin:/bin $notify -c $home/inputs.conf -l $home/kb_layouts.txt --then sh -c 'exit 3'" 2>&1) ||
    got=$?
  line="sh exited with status 3"
  ((got == 3)) && [[ -z $out && $(<"$calls") == "notify-send|-u|critical|kbrotate|$line|"$'\n'"logger|-t|kbrotate|--|$line|" ]] ||
    fail "a silent failure after --then: status $got, printed '$out', the calls were '$(<"$calls")'"
  mv /usr/bin/notify-send "$work/notify-send"
  rm -f /usr/local/bin/notify-send
  IFS='|' read -r wrapper arguments status line <<<"${cases[0]}"
  runs "$wrapper" "$arguments" "$status" "$line" missing
  mv "$work/notify-send" /usr/bin/notify-send
  ((failed)) || echo "ok      kbrotate-notify switches with its own copy of kbrotate and hands its failure line on"

  # The commands of doc/building.md, beside files that are not kbrotate's.
  local_command=$(readme_command \~/.local) || { fail "doc/building.md: no one-line block after <!-- uninstall: ~/.local -->"; exit 1; }
  usr_local_command=$(readme_command /usr/local) || { fail "doc/building.md: no one-line block after <!-- uninstall: /usr/local -->"; exit 1; }
  as_user 'mkdir -p ~/.local/share/doc/other && touch ~/.local/bin/other ~/.local/share/doc/other/file'
  mkdir -p /usr/local/share/doc/other
  touch /usr/local/bin/other /usr/local/share/doc/other/file
  as_user "$local_command" || fail "the command of doc/building.md for ~/.local: exit status $?"
  removes_install "$home/.local" "$work/home-local.manifest"
  bash -c "${usr_local_command#sudo }" || fail "the command of doc/building.md for /usr/local: exit status $?"
  removes_install /usr/local "$work/usr-local.manifest"

  # The package, where it could be made.
  if [[ -f $work/package.deb ]]; then
    dpkg -i "$work/package.deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; exit 1; }
    examples=/usr/share/doc/kbrotate/examples
    bindings_work "the .deb"
    links_resolve /usr/share/doc/kbrotate
  else
    echo "skipped the .deb: cpack or dpkg is not installed"
  fi
  exit "$failed"
fi

skip() {
  echo "skipped: install: $*"
  exit 77
}
((EUID == 0)) || skip "installing to /usr/local and making a new user need root"
for command in unshare useradd runuser; do
  command -v "$command" >/dev/null || skip "$command is not installed"
done
grep -qw overlay /proc/filesystems 2>/dev/null || modprobe overlay 2>/dev/null ||
  skip "the kernel offers no overlayfs, which keeps the installs from staying behind"
unshare --mount --pid --fork --mount-proc --propagation private true 2>/dev/null ||
  skip "cannot make a private mount and PID namespace here"
work=$(mktemp -d /tmp/kbrotate-install-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
if command -v cpack >/dev/null && command -v dpkg >/dev/null; then
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "cpack could not make the .deb"; exit 1; }
  cp "$work"/package/kbrotate_*.deb "$work/package.deb"
fi
timeout -s KILL 240 unshare --mount --pid --fork --mount-proc --propagation private \
  bash "$here/install_test.sh" --inside "$build" "$source_dir" "$fake_sway" "$work"
