#!/usr/bin/env bash
# Installs kbrotate as its users do, at each prefix (cmake --install to /usr,
# /usr/local and ~/.local, and the .deb), and checks that a new user whose
# login shell is SHELL gets its completions with nothing set by hand but the
# lines doc/building.md gives where the shell does not look on its own: for zsh
# under ~/.local, three lines in ~/.zshrc, tried both in a ~/.zshrc of their
# own and at the end of the one zsh's first start writes (home-local-set-up,
# whose ~/.zprofile also sets the path); for fish under /usr/local, one line
# in config.fish.
#
# Each install happens in a private mount namespace in which /usr, /etc, /var
# and /home are overlays on a temporary directory, so neither the installed
# files, the package database nor the new user outlive the test. The user's
# login shell runs on a pseudo-terminal (script) and is typed at as a person
# would, a tab after each line:
#   kbrotate --he           completes to --help (no default completion does)
#   kbrotate -c=DIR/in      completes to -c=DIR/inputs.conf
#   kbrotate -l DIR/kb      completes to -l DIR/kb_layouts.txt
# Usage: installed_completions_test.sh SHELL BUILD_DIR
# Exit status 77, with the reason: not root, the shell (or bash-completion,
# script, unshare, overlayfs, cpack, dpkg) is missing.
set -euo pipefail
inside=false
if [[ $1 == --inside ]]; then
  inside=true
  shift
fi
shell=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# One case, an install and a session at its shell, takes a second or two, and
# up to fifteen with the machine loaded. Each step waits for what it expects
# until case_deadline seconds after the case began, then fails and says what
# the terminal shows; a step that hangs without waiting (an install, adding
# the user) is ended from outside after kill_after seconds. The two are far
# apart so that a slow case fails by its own deadline, with its own words.
case_deadline=90
kill_after=120

skip() {
  echo "skipped: installed_completion_$shell: $*"
  exit 77
}
# cleaned LOG [OFFSET]: what the terminal that LOG records shows after byte
# OFFSET, without colours and other terminal controls.
cleaned() {
  tail -c "+$((${2:-0} + 1))" "$1" |
    sed -E $'s/\x1b\\[[0-9;?>=]*[ -/]*[@-~]//g; s/\x1b\\][^\x07\x1b]*(\x07|\x1b\\\\)//g; s/\x1b[=>()][0-9A-Za-z]?//g; s/[\r\x08]//g'
}

# The part that runs inside the namespace, one install:
# installed_completions_test.sh --inside SHELL BUILD_DIR CASE WORK
if $inside; then
  case_name=$3
  work=$4
  user=kbrotate-$shell
  # Each step is noted as it begins, with the seconds since the start, so
  # that a failure, or the deadline of the part outside, can say where it
  # came and how long the steps before it took.
  mkdir -p "$work/$case_name"
  step() { printf '%4d s  %s\n' "$SECONDS" "$*" >>"$work/$case_name/steps"; }
  set -E
  trap 'echo "FAILED  $case_name: exit status $? from line $LINENO: $BASH_COMMAND"' ERR
  step "mounting the overlays on /usr, /etc, /var and /home"
  for dir in usr etc var home; do
    mkdir -p "$work/$case_name/$dir/upper" "$work/$case_name/$dir/work"
    mount -t overlay overlay \
      -o "lowerdir=/$dir,upperdir=$work/$case_name/$dir/upper,workdir=$work/$case_name/$dir/work" "/$dir"
  done
  step "adding the user $user"
  useradd -m -s "$(command -v "$shell")" "$user"
  home=$(getent passwd "$user" | cut -d: -f6)
  # The user's own runtime directory, which a login on a desktop has in
  # /run/user: private to this case. Without one fish falls back on
  # /tmp/fish.USER, which every run of this test on the machine would share
  # (and one left by an earlier run, of another user ID, refuses).
  runtime=$work/$case_name/runtime
  install -d -m 0700 -o "$user" -g "$(id -g "$user")" "$runtime"
  # as_user COMMAND: runs COMMAND in a login shell of the user, as the user
  # would type it at the shell's prompt.
  as_user() { XDG_RUNTIME_DIR=$runtime runuser -l "$user" -w XDG_RUNTIME_DIR -c "$1"; }
  step "installing kbrotate ($case_name)"
  case $case_name in
    usr) cmake --install "$build" --prefix /usr >/dev/null ;;
    usr-local) cmake --install "$build" --prefix /usr/local >/dev/null ;;
    home-local*)
      cmake --install "$build" --prefix "$home/.local" >/dev/null
      chown -R "$user:" "$home/.local"
      ;;
    deb) dpkg -i "$work"/package/kbrotate_*.deb >/dev/null ;;
  esac
  case $case_name in
    usr | deb) binary=/usr/bin/kbrotate ;;
    usr-local) binary=/usr/local/bin/kbrotate ;;
    home-local*) binary=$home/.local/bin/kbrotate ;;
  esac
  # What a new user has before the shell first starts, and the lines of
  # doc/building.md where the shell does not look on its own.
  step "setting up $shell for $user"
  case $shell in
    zsh)
      # The lines of doc/building.md for an install to ~/.local. Any zsh
      # dotfile keeps zsh's first start from offering its setup, which would turn
      # completion on, so they turn it on themselves.
      zshrc_lines='path=(~/.local/bin $path)
fpath=(~/.local/share/zsh/site-functions $fpath)
autoload -Uz compinit && compinit'
      case $case_name in
        home-local) printf '%s\n' "$zshrc_lines" >"$home/.zshrc" ;;
        *)
          # What zsh's first start offers as choice (2): the recommended
          # setup, which turns completion on.
          cp /etc/zsh/newuser.zshrc.recommended "$home/.zshrc"
          ;;
      esac
      if [[ $case_name == home-local-set-up ]]; then
        echo 'path=(~/.local/bin $path)' >"$home/.zprofile"
        printf '%s\n' "$zshrc_lines" >>"$home/.zshrc"
      fi
      ;;
    fish)
      mkdir -p "$home/.config/fish"
      if [[ $case_name == usr-local ]]; then
        echo 'set -p fish_complete_path /usr/local/share/fish/vendor_completions.d' >>"$home/.config/fish/config.fish"
      fi
      chown -R "$user:" "$home"
      if [[ $case_name == home-local ]]; then
        as_user 'fish_add_path ~/.local/bin'
      fi
      ;;
  esac
  chown -R "$user:" "$home"

  # The files to complete, where the user can read them and list every
  # directory on the way (zsh lists each to complete a path). Only that way
  # is opened: the layers of the mounted overlays stay as they are.
  files=$work/$case_name/files
  mkdir -p "$files"
  touch "$files/inputs.conf" "$files/kb_layouts.txt"
  chmod a+rx "$work" "$work/$case_name"
  chmod -R a+rX "$files"

  step "starting the login shell of $user on a terminal"
  mkfifo "$work/$case_name/keys"
  log=$work/$case_name/screen
  : >"$log"
  XDG_RUNTIME_DIR=$runtime script -qfec "runuser -l $user -w XDG_RUNTIME_DIR" "$log" <"$work/$case_name/keys" >/dev/null 2>&1 &
  terminal=$!
  exec 3>"$work/$case_name/keys"
  # Typing at a terminal that has ended fails, and says so, rather than
  # ending this script with SIGPIPE and no word.
  trap '' PIPE
  screen() { cleaned "$log" "$1"; }
  # type KEYS WANT: types KEYS and waits for WANT on the screen, until the
  # case's deadline.
  type() {
    local start
    step "typing $(printf '%q' "$1") and waiting for $2"
    start=$(stat -c %s "$log")
    printf '%s' "$1" >&3 ||
      { echo "FAILED  $case_name: the terminal had ended before $(printf '%q' "$1") could be typed"; return 1; }
    while ((SECONDS < case_deadline)); do
      [[ $(screen "$start") == *"$2"* ]] && return 0
      sleep 0.05
    done
    echo "FAILED  $case_name: after typing $(printf '%q' "$1") the terminal does not show $2 by the case's deadline, $case_deadline s after it began"
    return 1
  }
  # completes TEXT WANT: TEXT and a tab on the command line make it WANT.
  # The line is then run with "echo LINE: " put before it (Ctrl-A goes to
  # its start), so the shell itself prints what the line had become.
  completes() {
    type "$1"$'\t\001echo LINE: \n' "LINE: $2"
  }
  status=0
  type $'echo READY-X | tr X Y\n' READY-Y &&
    type $'command -v kbrotate | sed s/^/AT:/\n' "AT:$binary" &&
    completes 'kbrotate --he' 'kbrotate --help' &&
    completes "kbrotate -c=$files/in" "kbrotate -c=$files/inputs.conf" &&
    completes "kbrotate -l $files/kb" "kbrotate -l $files/kb_layouts.txt" ||
    status=1
  ((status)) || step "ending the login shell"
  printf '\025exit\n' >&3 || true
  exec 3>&-
  for _ in $(seq 50); do
    kill -0 "$terminal" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$terminal" 2>/dev/null || true
  wait "$terminal" 2>/dev/null || true
  ((status == 0)) && echo "ok      $case_name: $shell runs $binary and completes its options and file names, -c= included"
  exit "$status"
fi

((EUID == 0)) || skip "installing to /usr and /usr/local and making a new user need root"
command -v "$shell" >/dev/null || skip "$shell is not installed (Debian package $shell)"
if [[ $shell == bash && ! -f /usr/share/bash-completion/bash_completion ]]; then
  skip "bash loads completions through bash-completion, which is not installed (Debian package bash-completion)"
fi
command -v script >/dev/null || skip "script is not installed (Debian package bsdutils)"
command -v unshare >/dev/null || skip "unshare is not installed (Debian package util-linux)"
command -v useradd >/dev/null || skip "useradd is not installed (Debian package passwd)"
for command in cpack dpkg; do
  command -v "$command" >/dev/null || skip "$command is not installed"
done
grep -qw overlay /proc/filesystems 2>/dev/null || modprobe overlay 2>/dev/null ||
  skip "the kernel offers no overlayfs, which keeps the installs from staying behind"

work=$(mktemp -d /tmp/kbrotate-completions-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
unshare --mount --pid --fork --mount-proc --propagation private true 2>/dev/null ||
  skip "cannot make a private mount and PID namespace here"
# The .deb, made from the same build.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "cpack could not make the .deb"; exit 1; }

failed=0
cases=(usr usr-local home-local deb)
[[ $shell != zsh ]] || cases+=(home-local-set-up)
for case_name in "${cases[@]}"; do
  # A PID namespace as well: whatever the shell leaves running (fish makes
  # completions from the manual pages in the background) ends with it.
  status=0
  timeout -s KILL "$kill_after" unshare --mount --pid --fork --mount-proc --propagation private bash "$here/installed_completions_test.sh" \
    --inside "$shell" "$build" "$case_name" "$work" || status=$?
  ((status == 0)) && continue
  # However the case ended, it says where and what its terminal showed.
  failed=1
  case $status in
    137) ended="was killed $kill_after s after it began" ;;
    *) ended="ended with exit status $status" ;;
  esac
  echo "FAILED  $case_name: the $shell case $ended; the steps it began:"
  sed 's/^/        /' "$work/$case_name/steps" 2>/dev/null || echo "        none"
  if [[ -s $work/$case_name/screen ]]; then
    echo "        the last 40 lines its terminal showed:"
    cleaned "$work/$case_name/screen" | tail -n 40 | sed 's/^/        | /'
  else
    echo "        its terminal showed nothing"
  fi
done
exit "$failed"
