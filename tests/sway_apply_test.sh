#!/usr/bin/env bash
# kbrotate-sway-apply against a stand-in for swaymsg that records the
# command it is handed: which commands a file of sway's configuration turns
# into, what it sends again when the file changes while sway applies it, and
# how it fails. tests/sway_test.sh runs it against a real sway.
# Usage: sway_apply_test.sh KBROTATE_SWAY_APPLY
set -euo pipefail
apply=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in: appends the command and a line "--" to $work/sent, then
# answers as sway does, or as the script $work/answer says when it exists.
cat >"$work/bin/swaymsg" <<'STANDIN'
#!/bin/sh
[ "$1" = -- ] && shift
printf '%s\n--\n' "$*" >>"$WORK/sent"
[ -f "$WORK/answer" ] && exec sh "$WORK/answer"
echo '[ { "success": true } ]'
STANDIN
chmod +x "$work/bin/swaymsg"
failed=0

# check NAME STATUS OUTPUT SENT: runs the companion on $work/inputs.conf and
# compares its exit status, its output and what swaymsg was handed (each
# command a line, each call ended by "--").
check() {
  local name=$1 status=$2 output=$3 sent=$4 got_status=0 got_output got_sent
  rm -f "$work/sent"
  got_output=$(WORK=$work PATH="$work/bin:$PATH" "$apply" "$work/inputs.conf" 2>&1) || got_status=$?
  got_sent=$(cat "$work/sent" 2>/dev/null || true)
  got_output=${got_output//$work/WORK}
  if [[ $got_status != "$status" || $got_output != "$output" || $got_sent != "$sent" ]]; then
    echo "$name: status $got_status (want $status)"
    echo "  output: $got_output"
    echo "  want:   $output"
    echo "  sent:   ${got_sent//$'\n'/ | }"
    echo "  want:   ${sent//$'\n'/ | }"
    failed=1
  fi
}
applies() {
  printf '%s\n' "$2" >"$work/inputs.conf"
  check "$1" 0 "" "$3"$'\n--'
}

# name, the file, the commands sent
applies "the example's block" $'# a comment\ninput type:keyboard {\n    xkb_layout de\n}' \
  'input type:keyboard xkb_layout de'
applies "one line" 'input type:keyboard xkb_layout de' 'input type:keyboard xkb_layout de'
applies "a device, quoted, with { on the next line" \
  $'input "1:1:AT Translated Set 2 keyboard"\n\n  {\n  xkb_layout de\n}' \
  'input "1:1:AT Translated Set 2 keyboard" xkb_layout de'
applies "a group: a comma ends a command on the socket" \
  $'input type:keyboard xkb_layout us,de\ninput * xkb_layout "fr,de"' \
  $'input type:keyboard xkb_layout "us,de"\ninput * xkb_layout "fr,de"'
applies "comments and the other settings stay out" \
  $'input type:keyboard {\n    # xkb_layout fr\n    xkb_variant nodeadkeys\n    xkb_layout de\n    xkb_options caps:escape\n}\n#input * xkb_layout fr' \
  'input type:keyboard xkb_layout de'
applies "a line continued with a backslash" $'input type:keyboard \\\n    xkb_layout de' \
  'input type:keyboard xkb_layout de'
applies "every device of the file, in its order" \
  $'input 1:1:a {\n  xkb_layout de\n}\ninput type:keyboard xkb_layout fr\ninput 2:2:b {\n  tap enabled\n  xkb_layout us\n}' \
  $'input 1:1:a xkb_layout de\ninput type:keyboard xkb_layout fr\ninput 2:2:b xkb_layout us'
applies "a line that only names kb_layout is not sent" \
  $'bindsym $mod+x exec echo kb_layout us\nset $kb_layout de\ninput type:keyboard xkb_layout $kb_layout' \
  'input type:keyboard xkb_layout $kb_layout'

printf '# xkb_layout us\ninput type:keyboard xkb_variant nodeadkeys\n' >"$work/inputs.conf"
check "no layout setting" 1 "kbrotate-sway-apply: WORK/inputs.conf holds no input ... xkb_layout setting" ""
rm "$work/inputs.conf"
check "no file" 1 "kbrotate-sway-apply: WORK/inputs.conf is not a file that can be read" ""

# sway refuses: its answer is the message, on one line.
printf 'input type:keyboard xkb_layout xx\n' >"$work/inputs.conf"
cat >"$work/answer" <<'ANSWER'
printf '[\n  {\n    "success": false,\n    "error": "Failed to compile keymap"\n  }\n]\n'
exit 2
ANSWER
check "sway refuses" 1 \
  'kbrotate-sway-apply: sway did not apply WORK/inputs.conf: [ { "success": false, "error": "Failed to compile keymap" } ]' \
  $'input type:keyboard xkb_layout xx\n--'

# Another run switches the file while sway applies the first layout: the
# new one is sent too, and then nothing more.
printf 'input type:keyboard xkb_layout de\n' >"$work/inputs.conf"
cat >"$work/answer" <<'ANSWER'
[ -f "$WORK/switched" ] || { printf 'input type:keyboard xkb_layout fr\n' >"$WORK/inputs.conf"; : >"$WORK/switched"; }
echo '[ { "success": true } ]'
ANSWER
check "the file changes while sway applies it" 0 "" \
  $'input type:keyboard xkb_layout de\n--\ninput type:keyboard xkb_layout fr\n--'
# A file that changes at every answer: the run gives up.
cat >"$work/answer" <<'ANSWER'
printf 'input type:keyboard xkb_layout l%s\n' "$(wc -l <"$WORK/sent")" >"$WORK/inputs.conf"
echo '[ { "success": true } ]'
ANSWER
rm -f "$work/sent"
status=0
output=$(WORK=$work PATH="$work/bin:$PATH" "$apply" "$work/inputs.conf") || status=$?
calls=$(grep -c '^--$' "$work/sent")
[[ $status == 1 && $output == *"kept changing while it was applied, 20 times" && $calls == 20 ]] ||
  { echo "a file that never settles: status $status, $calls calls: $output"; failed=1; }
rm "$work/answer"

for args in "" "a b"; do
  status=0
  output=$(WORK=$work PATH="$work/bin:$PATH" "$apply" $args) || status=$?
  [[ $status == 2 && $output == "usage: kbrotate-sway-apply FILE"* ]] ||
    { echo "arguments '$args': status $status: $output"; failed=1; }
done

((failed == 0)) || exit 1
echo "kbrotate-sway-apply: every case passed"
