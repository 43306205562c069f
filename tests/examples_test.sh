#!/usr/bin/env bash
# The README and the manual page show the bundled examples as they are: each
# block marked with an example's path (<!-- PATH --> before a fenced block in
# the README, .\" PATH before .EX in the manual page) holds exactly that
# file, and the manual page shows every example. (The README points at the
# examples rather than showing them, but a block it marks must hold the file.)
# Usage: examples_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
failed=0
shown() {
  local where=$1 path=$2 block=$3
  if [[ ! -f $path ]]; then
    echo "$where shows $path, which is not an example"
    failed=1
  elif ! diff -u --label "$path" --label "$path as $where shows it" "$path" - <<<"$block"; then
    failed=1
  fi
}

# The README: the fenced block after each marker.
declare -A in_readme=() in_manual=()
path='' block='' inside=false
while IFS= read -r line; do
  if $inside; then
    if [[ $line == '```' ]]; then
      shown README.md "$path" "$block"
      in_readme[$path]=1
      path='' inside=false
    else
      block+=${block:+$'\n'}$line
    fi
  elif [[ -n $path ]]; then
    [[ $line == '```'* ]] || { echo "README.md: no block after the marker of $path"; failed=1; path=''; continue; }
    block='' inside=true
  elif [[ $line =~ ^'<!-- '(examples/[^ ]+)' -->'$ ]]; then
    path=${BASH_REMATCH[1]}
  fi
done <README.md

# The manual page: the .EX block after each marker, its escapes undone.
path='' block='' inside=false
while IFS= read -r line; do
  if $inside; then
    if [[ $line == .EE ]]; then
      shown doc/kbrotate.1.in "$path" "$block"
      in_manual[$path]=1
      path='' inside=false
    else
      line=${line#\\&}
      line=${line//\\-/-}
      line=${line//\\e/\\}
      block+=${block:+$'\n'}$line
    fi
  elif [[ -n $path ]]; then
    [[ $line == .PP ]] && continue
    [[ $line == .EX ]] || { echo "doc/kbrotate.1.in: no .EX after the marker of $path"; failed=1; path=''; continue; }
    block='' inside=true
  elif [[ $line =~ ^'.\" '(examples/[^ ]+)$ ]]; then
    path=${BASH_REMATCH[1]}
  fi
done <doc/kbrotate.1.in

count=0
while IFS= read -r path; do
  count=$((count + 1))
  [[ -n ${in_manual[$path]:-} ]] || { echo "doc/kbrotate.1.in does not show $path"; failed=1; }
done < <(find examples -type f | sort)
((count > 0)) || { echo "no examples found"; exit 1; }
((failed == 0)) || exit 1
echo "doc/kbrotate.1.in shows all $count examples as they are, README.md the ${#in_readme[@]} it marks"
