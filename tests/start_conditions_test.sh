#!/usr/bin/env bash
# The three programs started as a key binding or a script may start them:
# under a file-size limit (a write past it fails and is reported, status 1,
# instead of killing the program with SIGXFSZ), and with standard input,
# output or error closed (each gets /dev/null, so the run goes as it would
# with them open, and no file the program opens receives its output).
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

# switches NAME PROGRAM REDIRECTION: runs PROGRAM with the redirection (say
# ">&- 2>&-") and checks that it switched the file, and only that.
switches() {
  local name=$1 program=$2 redirection=$3 got=0
  printf 'kb_layout = us\n' >"$config"
  eval "\"\$work/bin/\$program\" -c \"\$config\" -l \"\$list\" $redirection" || got=$?
  [[ $got == 0 && $(<"$config") == 'kb_layout = de' ]] || fail "$name: status $got, the file holds '$(<"$config")'"
}
for program in kbrotate kbrotate-notify; do
  switches "$program with standard output and error closed" "$program" '>&- 2>&-'
  switches "$program with standard input closed" "$program" '<&-'
  switches "$program with all three closed" "$program" '<&- >&- 2>&-'
  # A failure with its output closed: the line goes nowhere, and into no file.
  printf 'kb_layout = us\n' >"$config"
  got=0
  "$work/bin/$program" -c "$config" -l "$work/missing.txt" >&- 2>&- || got=$?
  [[ $got == 1 && $(<"$config") == 'kb_layout = us' ]] || fail "$program, a failure with its output closed: status $got"
done

# The companion, against a stand-in for sway.
"$fake_sway" "$work/sock" "$work/sent" "$work/answer" &
fake_pid=$!
for ((i = 0; i < 100; i++)); do [[ -S $work/sock ]] && break; sleep 0.02; done
[[ -S $work/sock ]] || { echo "the stand-in for sway did not start"; exit 1; }
printf 'input type:keyboard xkb_layout de\n' >"$config"
for redirection in '>&- 2>&-' '<&-' '<&- >&- 2>&-'; do
  rm -f "$work/sent"
  got=0
  eval "SWAYSOCK=\$work/sock \"\$work/bin/kbrotate-sway-apply\" \"\$config\" $redirection" || got=$?
  [[ $got == 0 && $(cat "$work/sent" 2>/dev/null) == $'input | type:keyboard | xkb_layout | de\n--' ]] ||
    fail "kbrotate-sway-apply with '$redirection': status $got, sent '$(cat "$work/sent" 2>/dev/null)'"
done
got=0
(ulimit -S -f 0 && SWAYSOCK=$work/nobody "$work/bin/kbrotate-sway-apply" "$config" >"$work/out") || got=$?
[[ $got == 1 && ! -s $work/out ]] || fail "kbrotate-sway-apply, its failure to a file under ulimit -f 0: status $got"
got=0
out=$(ulimit -S -f 0 && SWAYSOCK=$work/nobody "$work/bin/kbrotate-sway-apply" "$config") || got=$?
[[ $got == 1 && $out == "kbrotate-sway-apply: sway did not apply $config: connect $work/nobody: No such file or directory" ]] ||
  fail "kbrotate-sway-apply, a failure under ulimit -f 0: status $got, '$out'"

((failed == 0)) || exit 1
echo "start conditions: every case passed"
