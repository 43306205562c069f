#!/usr/bin/env bash
# Installs kbrotate as its users do and removes it as the README says, in a
# private mount namespace in which /usr, /etc, /var, /home and the build
# directory are overlays on a temporary directory, so nothing outlives the
# test:
#   - root installs to /usr/local, then a new user to ~/.local from the same
#     build directory, which the user owns (as a user's own build is);
#   - kbrotate-notify, run from ~/.local/bin (or through a link to it) with a
#     $PATH that lacks ~/.local/bin, runs the kbrotate beside it and hands
#     the failure line to notify-send and logger, or to logger alone where
#     notify-send is missing;
#   - the README's command for each prefix removes every file the install
#     put there, and nothing else.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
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
here=$(cd "$(dirname "$0")" && pwd)
user=kbrotate-install
failed=0
fail() {
  echo "FAILED  $*"
  failed=1
}

# readme_command MARKER: the command in the fenced block that follows the
# line <!-- uninstall: MARKER --> in the README.
readme_command() {
  local block
  block=$(awk -v marker="<!-- uninstall: $1 -->" '
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }
    $0 == marker { found = 1 }' "$source_dir/README.md")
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
      fail "$prefix: $path is left after the README's command"
      left=1
    fi
  done <"$manifest"
  [[ ! -e $prefix/share/doc/kbrotate ]] || { fail "$prefix: share/doc/kbrotate is left"; left=1; }
  for path in "$prefix/bin/other" "$prefix/share/doc/other/file"; do
    [[ -f $path ]] || { fail "$prefix: the README's command removed $path, which is not kbrotate's"; left=1; }
  done
  ((left)) || echo "ok      $prefix: the README's command removes all $(grep -c '' "$manifest") installed files and nothing else"
}

if $inside; then
  work=$3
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
  as_user "cmake --install '$build' --prefix ~/.local" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "the user's cmake --install --prefix ~/.local after root's to /usr/local"; exit 1; }
  cp "$build/install_manifest.txt" "$work/home-local.manifest"
  echo "ok      root installs to /usr/local, then $user to ~/.local from the same build directory"

  # notify-send and logger write down their arguments; the kbrotate in
  # /usr/local/bin writes down that it ran, which it must not.
  calls=$work/calls
  install -m 0666 /dev/null "$calls"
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
    "$home/alone/kbrotate-notify|-c $home/inputs.conf|127|kbrotate-notify: $home/alone/kbrotate: not found"
    "$notify|-c $home/inputs.conf -l $home/kb_layouts.txt|0|"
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
  [[ $(<"$home/inputs.conf") == 'kb_layout = de' ]] || fail "kbrotate-notify did not switch the layout"
  rm -f /usr/local/bin/notify-send /usr/bin/notify-send
  IFS='|' read -r wrapper arguments status line <<<"${cases[0]}"
  runs "$wrapper" "$arguments" "$status" "$line" missing
  ((failed)) || echo "ok      kbrotate-notify runs the kbrotate beside it and hands its failure line on"

  # The README's commands, beside files that are not kbrotate's.
  local_command=$(readme_command \~/.local) || { fail "README.md: no one-line block after <!-- uninstall: ~/.local -->"; exit 1; }
  usr_local_command=$(readme_command /usr/local) || { fail "README.md: no one-line block after <!-- uninstall: /usr/local -->"; exit 1; }
  as_user 'mkdir -p ~/.local/share/doc/other && touch ~/.local/bin/other ~/.local/share/doc/other/file'
  mkdir -p /usr/local/share/doc/other
  touch /usr/local/bin/other /usr/local/share/doc/other/file
  as_user "$local_command" || fail "the README's command for ~/.local: exit status $?"
  removes_install "$home/.local" "$work/home-local.manifest"
  bash -c "${usr_local_command#sudo }" || fail "the README's command for /usr/local: exit status $?"
  removes_install /usr/local "$work/usr-local.manifest"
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
timeout -s KILL 240 unshare --mount --pid --fork --mount-proc --propagation private \
  bash "$here/install_test.sh" --inside "$build" "$source_dir" "$work"
