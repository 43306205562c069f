#!/usr/bin/env bash
# kbrotate-notify keeps showing what went wrong when the run it makes goes
# wrong itself: a switch or a hand-over to sway that crashes (a signal that
# strace sends at one of its calls) or never ends, a fork that fails, and a
# notify-send that complains or hangs (a notification daemon that does not
# answer). Each ends with an honest status and one line, shown through the
# stand-ins for notify-send and logger.
# Usage: notify_test.sh KBROTATE_NOTIFY FAKE_SWAY traceable|untraceable
# (untraceable: a build whose calls strace cannot single out, such as a
# sanitized one). Exit status 77 when the cases that need strace cannot run
# (the rest ran and passed).
set -euo pipefail
notify=$(realpath "$1")
fake_sway=$(realpath "$2")
traceable=$3
work=$(mktemp -d)
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT
failed=0
fail() { echo "$1"; failed=1; }

mkdir "$work/bin" "$work/path"
cp "$notify" "$work/bin/kbrotate-notify"
notify=$work/bin/kbrotate-notify
# stand_in NAME BODY: a notify-send or logger that writes down the line it
# is given, then runs BODY.
stand_in() {
  printf '#!/bin/sh\nfor a; do last=$a; done\nprintf "%%s\\n" "%s: $last" >>"%s"\n%s\n' "$1" "$work/told" "$2" \
    >"$work/path/$1"
  chmod +x "$work/path/$1"
}
stand_in notify-send ''
stand_in logger ''
export PATH=$work/path:/usr/bin:/bin
config=$work/inputs.conf
list=$work/kb_layouts.txt
printf 'us\nde\n' >"$list"

# runs NAME STATUS OUTPUT TOLD [WRAPPER...] -- [ARGUMENT...]: runs
# kbrotate-notify on the two files with ARGUMENTs after them, under WRAPPER,
# and compares its status, what it printed (both streams), the line told to
# the stand-ins, and the file (which must not change unless STATUS is 0).
runs() {
  local name=$1 status=$2 output=$3 told=$4 wrapper=() got=0 out
  shift 4
  while [[ $1 != -- ]]; do wrapper+=("$1"); shift; done
  shift
  printf 'kb_layout = us\n' >"$config"
  : >"$work/told"
  out=$("${wrapper[@]}" "$notify" -c "$config" -l "$list" "$@" 2>&1) || got=$?
  local want_told=''
  [[ -z $told ]] || want_told="notify-send: $told"$'\n'"logger: $told"
  [[ $got == "$status" && $out == "$output" && $(<"$work/told") == "$want_told" ]] ||
    fail "$name: status $got (want $status), printed '$out' (want '$output'), told '$(<"$work/told")' (want '$want_told')"
  local want_file='kb_layout = us'
  ((status != 0)) || want_file='kb_layout = de'
  [[ $(<"$config") == "$want_file" ]] || fail "$name: the file holds '$(<"$config")'"
}

# A notify-send that complains on standard error, as one does when no
# notification daemon runs: the complaint is not passed on.
stand_in notify-send 'echo "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon" >&2; exit 1'
missing="Error cycling keyboard layout: open $work/missing.txt: No such file or directory"
list=$work/missing.txt
runs "a notify-send that complains" 1 "$missing" "$missing" --
# One that hangs: kbrotate-notify ends all the same, within its bound.
stand_in notify-send 'sleep 60'
start=$SECONDS
runs "a notify-send that hangs" 1 "$missing" "$missing" --
((SECONDS - start < 10)) || fail "a notify-send that hangs held kbrotate-notify for $((SECONDS - start)) s"
stand_in notify-send ''
list=$work/kb_layouts.txt

# A program after --then that fails: its output, and nothing more, on
# standard error, ended by a line feed; a silent one prints nothing, and the
# line told says how it ended.
for case in "printf nope|nope" ":|"; do
  IFS='|' read -r printed shown <<<"$case"
  printf 'kb_layout = us\n' >"$config"
  : >"$work/told"
  got=0
  "$notify" -c "$config" -l "$list" --then sh -c "$printed; exit 3" >"$work/out" 2>"$work/err" || got=$?
  want_err=${shown:+$shown$'\n'}
  line=${shown:-sh exited with status 3}
  [[ $got == 3 && ! -s $work/out && $(<"$work/told") == "notify-send: $line"$'\n'"logger: $line" ]] &&
    cmp -s "$work/err" <(printf '%s' "$want_err") ||
    fail "a program after --then that prints '$printed' and fails: status $got, printed '$(cat "$work/out" "$work/err")'"
done

# A program after --then that lies only in kbrotate-notify's own directory
# is found there.
printf '#!/bin/sh\n: >"%s"\n' "$work/beside-ran" >"$work/bin/beside-only"
chmod +x "$work/bin/beside-only"
runs "a program beside it" 0 "" "" -- --then beside-only
[[ -e $work/beside-ran ]] || fail "the program beside kbrotate-notify did not run"

# A switch that never ends (stopped by the test, which SIGTERM does not
# end): stopped at the deadline.
printf 'kb_layout = us\n' >"$config"
: >"$work/told"
exec 9<"$config"
flock 9
# In a session of its own, whose process group has no parent outside it
# from the start: no process that ends elsewhere can orphan that group,
# which would have the kernel send the stopped child SIGHUP and SIGCONT.
setsid "$notify" -c "$config" -l "$list" >"$work/out" 2>&1 &
pids+=($!)
child=
for ((i = 0; i < 500; i++)); do
  [[ -z $child ]] || break
  child=$(cat "/proc/${pids[-1]}/task/${pids[-1]}/children" 2>/dev/null || true)
  sleep 0.01
done
# Only a child that was found: kill -STOP 0 would stop the whole group.
if [[ $child =~ ^[1-9][0-9]*( [1-9][0-9]*)*\ ?$ ]]; then
  # shellcheck disable=SC2086 # one pid or several
  kill -STOP $child 2>/dev/null || fail "the child could not be stopped"
else
  fail "no child to stop"
fi
exec 9<&-
start=$SECONDS
got=0
wait "${pids[-1]}" || got=$?
hung="kbrotate-notify: the switch did not end within 25 s and was stopped"
[[ $got == 1 && $(<"$work/out") == "$hung" && $(<"$work/told") == "notify-send: $hung"$'\n'"logger: $hung" ]] ||
  fail "a switch that never ends: status $got, printed '$(<"$work/out")', told '$(<"$work/told")'"
((SECONDS - start < 35)) || fail "a switch that never ends held kbrotate-notify for $((SECONDS - start)) s"
[[ $(<"$config") == 'kb_layout = us' ]] || fail "a switch that never ends changed the file"

if [[ $traceable != traceable ]] || ! command -v strace >/dev/null; then
  ((failed == 0)) || exit 1
  echo "the cases that inject failures with strace need strace (Debian package strace) and a static, plain build"
  exit 77
fi
trace=(strace -f -qq -o /dev/null -e)
crash="kbrotate-notify: the switch was killed by SIGSEGV"
runs "a switch that crashes" 139 "$crash" "$crash" "${trace[@]}" inject=flock:signal=SIGSEGV --
abort="kbrotate-notify: the switch was killed by SIGABRT"
runs "a switch that aborts" 134 "$abort" "$abort" "${trace[@]}" inject=flock:signal=SIGABRT --
no_fork="kbrotate-notify: fork: Resource temporarily unavailable"
runs "a fork that fails" 1 "$no_fork" "$no_fork" "${trace[@]}" inject=clone:error=EAGAIN:when=1 --
no_pipe="kbrotate-notify: pipe: Too many open files"
runs "a pipe that fails" 1 "$no_pipe" "$no_pipe" "${trace[@]}" inject=pipe2:error=EMFILE:when=1 --

# The hand-over to sway crashes after a switch that went through.
"$fake_sway" "$work/sock" "$work/sent" "$work/answer" &
pids+=($!)
for ((i = 0; i < 100; i++)); do [[ -S $work/sock ]] && break; sleep 0.02; done
[[ -S $work/sock ]] || { echo "the stand-in for sway did not start"; exit 1; }
printf 'input type:keyboard xkb_layout de\n' >"$work/sway.conf"
export SWAYSOCK=$work/sock
apply_crash="kbrotate-notify: kbrotate-sway-apply was killed by SIGSEGV"
printf 'kb_layout = us\n' >"$config"
: >"$work/told"
got=0
out=$(strace -f -qq -o /dev/null -e inject=connect:signal=SIGSEGV "$notify" -c "$config" -l "$list" \
  --then kbrotate-sway-apply "$work/sway.conf" 2>&1) || got=$?
[[ $got == 139 && $out == "$apply_crash" && $(<"$work/told") == "notify-send: $apply_crash"$'\n'"logger: $apply_crash" &&
  $(<"$config") == 'kb_layout = de' ]] ||
  fail "a hand-over to sway that crashes: status $got, printed '$out', told '$(<"$work/told")'"

((failed == 0)) || exit 1
echo "kbrotate-notify: every case passed"
