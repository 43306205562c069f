#!/usr/bin/env bash
# kbrotate-sway-apply against a stand-in for sway's command socket
# (fake_sway), which splits what it is sent into commands and words as sway's
# socket does and writes them down: which commands a file of sway's
# configuration turns into, that no value of the file makes sway run
# anything but layout settings, what it sends again when the file changes
# while sway applies it, and how it fails. tests/sway_test.sh runs it
# against a real sway.
# Usage: sway_apply_test.sh KBROTATE_SWAY_APPLY FAKE_SWAY
set -euo pipefail
apply=$(realpath "$1")
fake_sway=$(realpath "$2")
work=$(mktemp -d)
fake_pid=
finish() {
  [[ -z $fake_pid ]] || { kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap finish EXIT
# The stand-in writes each command to $work/sent as its words joined by
# " | ", each message ended by a line "--", and answers as sway does, or as
# the script $work/answer says when it exists.
WORK=$work "$fake_sway" "$work/sock" "$work/sent" "$work/answer" &
fake_pid=$!
for ((i = 0; i < 100; i++)); do [[ -S $work/sock ]] && break; sleep 0.02; done
[[ -S $work/sock ]] || { echo "the stand-in for sway did not start"; exit 1; }
failed=0

# check NAME STATUS OUTPUT SENT: runs the companion on $work/inputs.conf and
# compares its exit status, its output and what sway was sent.
check() {
  local name=$1 status=$2 output=$3 sent=$4 got_status=0 got_output got_sent
  rm -f "$work/sent"
  got_output=$(cd "$work" && SWAYSOCK=$work/sock "$apply" "$work/inputs.conf" 2>&1) || got_status=$?
  got_sent=$(cat "$work/sent" 2>/dev/null || true)
  got_output=${got_output//$work/WORK}
  if [[ $got_status != "$status" || $got_output != "$output" || $got_sent != "$sent" ]]; then
    echo "$name: status $got_status (want $status)"
    echo "  output: $got_output"
    echo "  want:   $output"
    echo "  sent:   ${got_sent//$'\n'/ / }"
    echo "  want:   ${sent//$'\n'/ / }"
    failed=1
  fi
}
# applies NAME FILE SENT: the file's settings reach sway as these commands,
# one a line, in one message.
applies() {
  printf '%s\n' "$2" >"$work/inputs.conf"
  check "$1" 0 "" "$3"$'\n--'
}

# name, the file, the commands sway takes from what it is sent
applies "the example's block" $'# a comment\ninput type:keyboard {\n    xkb_layout de\n}' \
  'input | type:keyboard | xkb_layout | de'
applies "one line" 'input type:keyboard xkb_layout de' 'input | type:keyboard | xkb_layout | de'
applies "a variant" 'input type:keyboard xkb_layout de(nodeadkeys)' 'input | type:keyboard | xkb_layout | de(nodeadkeys)'
applies "a group with variants" 'input type:keyboard xkb_layout us(altgr-intl),de(nodeadkeys)' \
  'input | type:keyboard | xkb_layout | us(altgr-intl),de(nodeadkeys)'
applies "a device, quoted, with { on the next line" \
  $'input "1:1:AT Translated Set 2 keyboard"\n\n  {\n  xkb_layout de\n}' \
  'input | 1:1:AT Translated Set 2 keyboard | xkb_layout | de'
applies "a group: a comma ends a command on the socket, but not in quotes" \
  $'input type:keyboard xkb_layout us,de\ninput * xkb_layout "fr,de"\ninput 2:2:b xkb_layout \'it,de\'' \
  $'input | type:keyboard | xkb_layout | us,de\ninput | * | xkb_layout | fr,de\ninput | 2:2:b | xkb_layout | it,de'
applies "an identifier that holds a comma, a semicolon and a quote" \
  $'input "1:2:Name,_with;_Marks\'" xkb_layout us' "input | 1:2:Name,_with;_Marks' | xkb_layout | us"
applies "comments and the other settings stay out" \
  $'input type:keyboard {\n    # xkb_layout fr\n    xkb_variant nodeadkeys\n    xkb_layout de\n    xkb_options caps:escape\n}\n#input * xkb_layout fr' \
  'input | type:keyboard | xkb_layout | de'
applies "a line continued with a backslash" $'input type:keyboard \\\n    xkb_layout de' \
  'input | type:keyboard | xkb_layout | de'
applies "every device of the file, in its order" \
  $'input 1:1:a {\n  xkb_layout de\n}\ninput type:keyboard xkb_layout fr\ninput 2:2:b {\n  tap enabled\n  xkb_layout us\n}' \
  $'input | 1:1:a | xkb_layout | de\ninput | type:keyboard | xkb_layout | fr\ninput | 2:2:b | xkb_layout | us'
applies "a line that only names kb_layout is not sent" \
  $'bindsym $mod+x exec echo kb_layout us\nset $kb_layout de\nInput type:keyboard XKB_layout fr' \
  'input | type:keyboard | xkb_layout | fr'

# refused NAME FILE LINE: the run fails with exit status 1 and LINE, and
# sway is sent nothing. $work/ran must not appear: every value here would
# make a sway that split it run `touch $work/ran`.
refused() {
  printf '%s\n' "$2" >"$work/inputs.conf"
  check "$1" 1 "kbrotate-sway-apply: WORK/inputs.conf $3" ""
  [[ ! -e $work/ran ]] || { echo "$1: a command ran"; failed=1; rm -f "$work/ran"; }
}
touch="touch $work/ran"
shown="touch WORK/ran"
nothing='; nothing was sent to sway'
not_layout='is not a layout (letters, digits, _ and -, a variant in parentheses, commas between the layouts of a group)'
refused "a quote inside the value, then ;" "input type:keyboard xkb_layout x\";exec $touch;\"" \
  "line 1: 'x\";exec $shown;\"' $not_layout$nothing"
refused "a quote inside the value, then ," "input type:keyboard {"$'\n'"  xkb_layout x\",exec $touch,\""$'\n}' \
  "line 2: 'x\",exec $shown,\"' $not_layout$nothing"
refused "a quoted value, then ;" "input type:keyboard xkb_layout \"us\";exec $touch" \
  "line 1: '\"us\";exec' $not_layout$nothing"
refused "a ; glued to the value" "input type:keyboard xkb_layout us;exec $touch" "line 1: 'us;exec' $not_layout$nothing"
refused "a group, then a command" "input type:keyboard xkb_layout us,exec $touch" \
  "line 1: 'touch' follows the layout 'us,exec', where sway takes no more$nothing"
refused "a command in a shell's form" "input type:keyboard xkb_layout \$($touch)" \
  "line 1: '\$(touch' $not_layout$nothing"
refused "a variable of sway's" $'set $kb_layout de\ninput type:keyboard xkb_layout $kb_layout' \
  "line 2: '\$kb_layout' $not_layout$nothing"
refused "the identifier, with a quote and ;" "input a\";exec $touch;\" xkb_layout us" \
  "line 1: 'a\";exec $shown;\"' is not an input identifier (printable characters other than \" and \\)$nothing"
refused "the identifier, with a backslash" 'input a\b xkb_layout us' \
  "line 1: 'a\\b' is not an input identifier (printable characters other than \" and \\)$nothing"
refused "the identifier's closing quote, after a backslash" 'input "a\" xkb_layout us' \
  "line 1: the quote that opens '\"a\\\" xkb_layout us' is not closed$nothing"
refused "a word after the value" 'input type:keyboard xkb_layout us # laptop' \
  "line 1: '#' follows the layout 'us', where sway takes no more$nothing"
refused "a trailing backslash joins the block's end" $'input type:keyboard {\n    xkb_layout us\\\n}' \
  "line 2: 'us}' $not_layout$nothing"
refused "an unbalanced quote" 'input type:keyboard xkb_layout "us' \
  "line 1: the quote that opens '\"us' is not closed$nothing"
refused "no value" 'input type:keyboard xkb_layout' "line 1: xkb_layout has no value$nothing"
refused "an empty layout of a group" 'input type:keyboard xkb_layout us,,de' "line 1: 'us,,de' $not_layout$nothing"
refused "a good setting before a bad one: neither is sent" \
  $'input type:keyboard xkb_layout de\ninput * xkb_layout fr;reload' "line 2: 'fr;reload' $not_layout$nothing"

printf '# xkb_layout us\ninput type:keyboard xkb_variant nodeadkeys\n' >"$work/inputs.conf"
check "no layout setting" 1 "kbrotate-sway-apply: WORK/inputs.conf holds no input ... xkb_layout setting" ""
rm "$work/inputs.conf"
check "no file" 1 "kbrotate-sway-apply: WORK/inputs.conf is not a file that can be read" ""
mkdir "$work/inputs.conf"
check "a directory" 1 "kbrotate-sway-apply: WORK/inputs.conf is not a file that can be read" ""
rmdir "$work/inputs.conf"

# Without SWAYSOCK, or with a socket where no sway listens.
printf 'input type:keyboard xkb_layout de\n' >"$work/inputs.conf"
status=0
output=$(env -u SWAYSOCK "$apply" "$work/inputs.conf") || status=$?
[[ $status == 1 && $output == "kbrotate-sway-apply: SWAYSOCK is not set, so sway's socket is unknown (sway sets it for the commands it runs)" ]] ||
  { echo "no SWAYSOCK: status $status: $output"; failed=1; }
status=0
output=$(SWAYSOCK=$work/nobody "$apply" "$work/inputs.conf") || status=$?
[[ $status == 1 && ${output//$work/WORK} == "kbrotate-sway-apply: sway did not apply WORK/inputs.conf: connect WORK/nobody: No such file or directory" ]] ||
  { echo "no sway: status $status: $output"; failed=1; }
# A socket's path of 107 bytes, the most its address holds, is reached; one
# of 108 is refused.
longest=$work/$(head -c $((107 - ${#work} - 1)) /dev/zero | tr '\0' s)
"$fake_sway" "$longest" "$work/long.sent" "$work/long.answer" &
long_pid=$!
for ((i = 0; i < 100; i++)); do [[ -S $longest ]] && break; sleep 0.02; done
status=0
output=$(SWAYSOCK=$longest "$apply" "$work/inputs.conf") || status=$?
[[ ${#longest} == 107 && $status == 0 && $(cat "$work/long.sent" 2>/dev/null) == $'input | type:keyboard | xkb_layout | de\n--' ]] ||
  { echo "a socket's path of ${#longest} bytes: status $status: $output"; failed=1; }
kill "$long_pid"
wait "$long_pid" 2>/dev/null || true
status=0
output=$(SWAYSOCK=${longest}s "$apply" "$work/inputs.conf") || status=$?
[[ $status == 1 && $output == "kbrotate-sway-apply: sway did not apply $work/inputs.conf: connect ${longest}s: File name too long" ]] ||
  { echo "a socket's path of 108 bytes: status $status: $output"; failed=1; }

# sway refuses: its answer is the message, on one line.
printf 'input type:keyboard xkb_layout xx\n' >"$work/inputs.conf"
cat >"$work/answer" <<'ANSWER'
printf '[\n  {\n    "success": false,\n    "error": "Failed to compile keymap"\n  }\n]\n'
ANSWER
check "sway refuses" 1 \
  'kbrotate-sway-apply: sway did not apply WORK/inputs.conf: [ { "success": false, "error": "Failed to compile keymap" } ]' \
  $'input | type:keyboard | xkb_layout | xx\n--'
# Of two settings, sway applied one.
printf 'input type:keyboard xkb_layout de\ninput * xkb_layout fr\n' >"$work/inputs.conf"
cat >"$work/answer" <<'ANSWER'
printf '[ { "success": true, "error": "\\"success\\": true" } ]'
ANSWER
check "sway applies one of two" 1 \
  'kbrotate-sway-apply: sway did not apply WORK/inputs.conf: [ { "success": true, "error": "\"success\": true" } ]' \
  $'input | type:keyboard | xkb_layout | de\ninput | * | xkb_layout | fr\n--'

# A success that is a string is none.
printf 'input type:keyboard xkb_layout de\n' >"$work/inputs.conf"
cat >"$work/answer" <<'ANSWER'
printf '[ { "success": "true" } ]'
ANSWER
check "sway answers a string" 1 \
  'kbrotate-sway-apply: sway did not apply WORK/inputs.conf: [ { "success": "true" } ]' \
  $'input | type:keyboard | xkb_layout | de\n--'

# Another run switches the file while sway applies the first layout: the
# new one is sent too, and then nothing more.
printf 'input type:keyboard xkb_layout de\n' >"$work/inputs.conf"
cat >"$work/answer" <<'ANSWER'
[ -f "$WORK/switched" ] || { printf 'input type:keyboard xkb_layout fr\n' >"$WORK/inputs.conf"; : >"$WORK/switched"; }
echo '[ { "success": true } ]'
ANSWER
check "the file changes while sway applies it" 0 "" \
  $'input | type:keyboard | xkb_layout | de\n--\ninput | type:keyboard | xkb_layout | fr\n--'
# A file that changes at every answer: the run gives up.
cat >"$work/answer" <<'ANSWER'
printf 'input type:keyboard xkb_layout l%s\n' "$(grep -c -- -- "$WORK/sent")" | tr 0-9 a-j >"$WORK/inputs.conf"
echo '[ { "success": true } ]'
ANSWER
rm -f "$work/sent"
status=0
output=$(SWAYSOCK=$work/sock "$apply" "$work/inputs.conf") || status=$?
calls=$(grep -c '^--$' "$work/sent")
[[ $status == 1 && $output == *"kept changing while it was applied, 20 times" && $calls == 20 ]] ||
  { echo "a file that never settles: status $status, $calls calls: $output"; failed=1; }
rm "$work/answer"

# A setting too long for one command is refused before anything is sent,
# and a failure line that would hold a long word is cut at 4096 bytes.
printf 'input %s xkb_layout de\n' "$(head -c 1000000 /dev/zero | tr '\0' k)" >"$work/inputs.conf"
check "a setting of 1 MB" 1 \
  "kbrotate-sway-apply: WORK/inputs.conf makes a command of 1000024 bytes, more than the 16384 sway is sent at once; it was not sent" ""
# A command of 16384 bytes, the most, is sent.
identifier=$(head -c 16360 /dev/zero | tr '\0' k)
applies "a command of 16384 bytes" "input $identifier xkb_layout de" "input | $identifier | xkb_layout | de"
printf 'input %sk xkb_layout de\n' "$identifier" >"$work/inputs.conf"
check "a command of 16385 bytes" 1 \
  "kbrotate-sway-apply: WORK/inputs.conf makes a command of 16385 bytes, more than the 16384 sway is sent at once; it was not sent" ""
printf 'input %s" xkb_layout de\n' "$(head -c 10000 /dev/zero | tr '\0' k)" >"$work/inputs.conf"
rm -f "$work/sent"
output=$(SWAYSOCK=$work/sock "$apply" "$work/inputs.conf") || true
[[ ${#output} -lt 4200 && $output == *" bytes more)" && ! -e $work/sent ]] ||
  { echo "a failure line of 10 KB: ${#output} bytes, ${output: -40}"; failed=1; }

# stands NAME MODE STATUS LINE: against a stand-in for a sway that answers
# in MODE (fake_sway), the run ends within about 5 s with STATUS and LINE.
stands() {
  local name=$1 mode=$2 status=$3 line=$4 pid start got=0 output
  "$fake_sway" "$work/bad.sock" "$work/bad.sent" "$work/bad.answer" "$mode" &
  pid=$!
  for ((i = 0; i < 100; i++)); do [[ -S $work/bad.sock ]] && break; sleep 0.02; done
  start=$EPOCHREALTIME
  output=$(SWAYSOCK=$work/bad.sock "$apply" "$work/inputs.conf") || got=$?
  local took=$((${EPOCHREALTIME/./} - ${start/./}))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -f "$work/bad.sock"
  [[ $got == "$status" && ${output//$work/WORK} == "$line" ]] || { echo "$name: status $got: $output"; failed=1; }
  ((took < 7000000)) || { echo "$name: took $((took / 1000)) ms"; failed=1; }
}
printf 'input type:keyboard xkb_layout de\n' >"$work/inputs.conf"
apply_failed="kbrotate-sway-apply: sway did not apply WORK/inputs.conf:"
stands "a sway that never answers" silent 1 "$apply_failed read WORK/bad.sock: sway did not answer within 5 s"
stands "a sway that closes the connection" close 1 \
  "$apply_failed read WORK/bad.sock: sway closed the connection before it answered"
stands "a sway that announces 4 GiB" huge 1 \
  "$apply_failed read WORK/bad.sock: the answer announced 4294967295 bytes; at most 1048576 are taken"
stands "a sway that takes no connection" full 1 \
  "$apply_failed connect WORK/bad.sock: nothing took the connection within 5 s"
# An answer of 1 MiB, the most that is taken, and one of a byte more.
stands "an answer of 1 MiB" long:1048576 0 ""
stands "an answer of 1 MiB and 1 byte" long:1048577 1 \
  "$apply_failed read WORK/bad.sock: the answer announced 1048577 bytes; at most 1048576 are taken"

for args in "" "a b"; do
  status=0
  # shellcheck disable=SC2086 # each word is an argument
  output=$("$apply" $args 2>&1 >/dev/null) || status=$?
  [[ $status == 2 && $output == "usage: kbrotate-sway-apply FILE"* ]] ||
    { echo "arguments '$args': status $status: $output"; failed=1; }
done

((failed == 0)) || exit 1
echo "kbrotate-sway-apply: every case passed"
