#!/usr/bin/env bash
# The three programs started as a key binding or a script may start them:
# under a file-size limit (a write past it fails and is reported, status 1,
# instead of killing the program with SIGXFSZ), and with standard input,
# output or error closed (each gets /dev/null, so the run goes as it would
# with them open, and no file the program opens receives its output); and
# kbrotate-notify with SIGCHLD ignored.
# Usage: start_conditions_test.sh KBROTATE KBROTATE_NOTIFY KBROTATE_SWAY_APPLY FAKE_SWAY
set -euo pipefail
tool=$(realpath "$1")
notify=$(realpath "$2")
apply=$(realpath "$3")
fake_sway=$(realpath "$4")
work=$(mktemp -d)
fake_pid=
finish() {
  [[ -z $fake_pid ]] || { kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap finish EXIT
failed=0
fail() { echo "$1"; failed=1; }

# The programs side by side, as installed; notify-send and logger are
# stand-ins that write down the line they are given (the limits below are
# soft ones, which the stand-ins lift for themselves).
mkdir "$work/bin" "$work/path"
cp "$tool" "$work/bin/kbrotate"
cp "$notify" "$work/bin/kbrotate-notify"
cp "$apply" "$work/bin/kbrotate-sway-apply"
for command in notify-send logger; do
  printf '#!/bin/sh\nulimit -f unlimited\nfor a; do last=$a; done\nprintf "%%s\\n" "%s: $last" >>"%s"\n' "$command" "$work/told" \
    >"$work/path/$command"
  chmod +x "$work/path/$command"
done
export PATH=$work/path:/usr/bin:/bin
config=$work/inputs.conf
list=$work/kb_layouts.txt
printf 'us\nde\n' >"$list"

# A failure line of more than 1 KiB: the files under three long directory
# names.
long=$work/$(printf 'a%.0s' {1..200})/$(printf 'b%.0s' {1..200})/$(printf 'c%.0s' {1..200})
mkdir -p "$long"
printf 'fr\nit\n' >"$long/kb_layouts.txt"
long_line="Error cycling keyboard layout: no layout of $long/kb_layouts.txt is in $long/inputs.conf: line 1 ends in 'us', and the list has 'fr', 'it'"
((${#long_line} > 1024)) || { echo "the long failure line is only ${#long_line} bytes"; exit 1; }

# runs NAME LIMIT STATUS OUTPUT PROGRAM [ARGUMENT]...: runs PROGRAM under the
# file-size limit LIMIT (in blocks of 1 KiB; "" for none) with its output
# read through a pipe, and compares its status and its output.
runs() {
  local name=$1 limit=$2 status=$3 output=$4 got=0 out
  shift 4
  printf 'kb_layout = us\n' >"$config"
  out=$(if [[ -n $limit ]]; then ulimit -S -f "$limit"; fi; "$@" 2>&1) || got=$?
  [[ $got == "$status" && $out == "$output" ]] ||
    fail "$name: status $got (want $status), output '${out:0:300}' (want '${output:0:300}')"
}
missing="Error cycling keyboard layout: open $work/missing.txt: No such file or directory"
for program in kbrotate kbrotate-notify; do
  bin=$work/bin/$program
  runs "$program, a failure under ulimit -f 0" 0 1 "$missing" "$bin" -c "$config" -l "$work/missing.txt"
  printf 'kb_layout = us\n' >"$long/inputs.conf"
  runs "$program, a failure line over 1 KiB under ulimit -f 1" 1 1 "$long_line" "$bin" -c "$long/inputs.conf" -l "$long/kb_layouts.txt"
  # Its output to a regular file under the limit: the write fails, the
  # status stays 1.
  : >"$work/out"
  got=0
  (ulimit -S -f 0 && "$bin" -c "$config" -l "$work/missing.txt" >"$work/out" 2>"$work/err") || got=$?
  [[ $got == 1 && ! -s $work/out ]] || fail "$program, its output to a file under ulimit -f 0: status $got, '$(<"$work/out")'"
done
[[ $(<"$work/told") == "notify-send: $missing"$'\n'"logger: $missing"$'\n'"notify-send: $long_line"$'\n'"logger: $long_line"$'\n'"notify-send: $missing"$'\n'"logger: $missing" ]] ||
  fail "kbrotate-notify under a file-size limit told: $(<"$work/told")"

# The standard descriptors a run may be started without: each alone, each
# pair and all three.
closings=("0" "1" "2" "0 1" "0 2" "1 2" "0 1 2")
# The descriptors on /dev/null that every program started here inherits.
# Without /proc no run's descriptors are looked at, and the test ends as
# skipped after its other cases.
inherited=0 looks=0
if [[ -d /proc/self/fd ]]; then
  inherited=$(find /proc/self/fd -lname /dev/null </dev/zero 2>"$work/err" | wc -l)
  looks=150
fi
# inside NAME CLOSED PROGRAM [ARGUMENT]...: runs PROGRAM in the background
# with the standard descriptors in CLOSED (say "0 2") closed and each other
# one on a file of its own and, while the run waits for what it reads from
# the named pipe $work/go, checks that inside it each closed one is open on
# /dev/null, and no other descriptor, and the others on their files. Then
# writes the list into the pipe and sets $status to the run's exit status.
inside() {
  local name=$1 closed=$2 fd redirection="" want="" links="" nulls=0 pid tries
  shift 2
  for fd in 0 1 2; do
    if [[ " $closed " == *" $fd "* ]]; then
      redirection+=" $fd<&-"
      want+="/dev/null "
    else
      : >"$work/stream$fd"
      redirection+=" $fd<>\"\$work/stream$fd\""
      want+="$work/stream$fd "
    fi
  done
  rm -f "$work/go"
  mkfifo "$work/go"
  eval "\"\$@\" $redirection &"
  pid=$!
  for ((tries = 0; tries < looks; tries++)); do
    links=$(readlink "/proc/$pid/fd/0" "/proc/$pid/fd/1" "/proc/$pid/fd/2" | tr '\n' ' ') || true
    [[ $links == "$want" ]] && break
    sleep 0.02
  done
  nulls=$(find "/proc/$pid/fd" -lname /dev/null 2>/dev/null | wc -l) || true
  ((looks == 0)) || [[ $links == "$want" && $nulls == $((inherited + $(wc -w <<<"$closed"))) ]] ||
    fail "$name: descriptors 0, 1, 2 inside are '$links' (want '$want'), $nulls on /dev/null ($inherited inherited)"
  timeout 5 bash -c 'printf "us\nde\n" >"$1"' release "$work/go" || fail "$name: the run never read its list"
  status=0
  wait "$pid" || status=$?
}
for program in kbrotate kbrotate-notify; do
  for closed in "${closings[@]}"; do
    printf 'kb_layout = us\n' >"$config"
    inside "$program with $closed closed" "$closed" "$work/bin/$program" -c "$config" -l "$work/go"
    [[ $status == 0 && $(<"$config") == 'kb_layout = de' ]] ||
      fail "$program with $closed closed: status $status, the file holds '$(<"$config")'"
  done
  # A failure with its output closed: the line goes nowhere, and into no file.
  printf 'kb_layout = us\n' >"$config"
  got=0
  "$work/bin/$program" -c "$config" -l "$work/missing.txt" >&- 2>&- || got=$?
  [[ $got == 1 && $(<"$config") == 'kb_layout = us' ]] || fail "$program, a failure with its output closed: status $got"
done

# kbrotate-notify started with SIGCHLD ignored, as a parent can hand it on
# through exec: it still waits for the runs it makes, and ends with the
# status of the program after --then.
if env --ignore-signal=CHLD true 2>/dev/null; then
  printf 'kb_layout = us\n' >"$config"
  got=0
  out=$(env --ignore-signal=CHLD "$work/bin/kbrotate-notify" -c "$config" -l "$list" --then sh -c 'exit 3' 2>&1) || got=$?
  [[ $got == 3 && -z $out && $(<"$config") == 'kb_layout = de' ]] ||
    fail "kbrotate-notify with SIGCHLD ignored: status $got, '$out', the file holds '$(<"$config")'"
else
  no_env_signals=1
fi

# The companion, against a stand-in for sway.
"$fake_sway" "$work/sock" "$work/sent" "$work/answer" &
fake_pid=$!
for ((i = 0; i < 100; i++)); do [[ -S $work/sock ]] && break; sleep 0.02; done
[[ -S $work/sock ]] || { echo "the stand-in for sway did not start"; exit 1; }
printf 'input type:keyboard xkb_layout de\n' >"$config"
# The stand-in answers once it has read the named pipe to its end.
printf 'cat "%s" >/dev/null\necho "[ { \\"success\\": true } ]"\n' "$work/go" >"$work/answer"
export SWAYSOCK=$work/sock
for closed in "${closings[@]}"; do
  rm -f "$work/sent"
  inside "kbrotate-sway-apply with $closed closed" "$closed" "$work/bin/kbrotate-sway-apply" "$config"
  [[ $status == 0 && $(cat "$work/sent" 2>/dev/null) == $'input | type:keyboard | xkb_layout | de\n--' ]] ||
    fail "kbrotate-sway-apply with $closed closed: status $status, sent '$(cat "$work/sent" 2>/dev/null)'"
done
unset SWAYSOCK
rm "$work/answer"
got=0
(ulimit -S -f 0 && SWAYSOCK=$work/nobody "$work/bin/kbrotate-sway-apply" "$config" >"$work/out") || got=$?
[[ $got == 1 && ! -s $work/out ]] || fail "kbrotate-sway-apply, its failure to a file under ulimit -f 0: status $got"
got=0
out=$(ulimit -S -f 0 && SWAYSOCK=$work/nobody "$work/bin/kbrotate-sway-apply" "$config") || got=$?
[[ $got == 1 && $out == "kbrotate-sway-apply: sway did not apply $config: connect $work/nobody: No such file or directory" ]] ||
  fail "kbrotate-sway-apply, a failure under ulimit -f 0: status $got, '$out'"

((failed == 0)) || exit 1
if ((looks == 0)); then
  echo "start conditions: skipped the descriptors inside the runs: /proc is not mounted"
fi
if [[ -n ${no_env_signals:-} ]]; then
  echo "start conditions: skipped kbrotate-notify with SIGCHLD ignored: env has no --ignore-signal (coreutils 8.31 or later)"
fi
if ((looks == 0)) || [[ -n ${no_env_signals:-} ]]; then
  exit 77
fi
echo "start conditions: every case passed"
