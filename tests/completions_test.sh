#!/usr/bin/env bash
# Loads the shell completion for SHELL (bash, zsh or fish) from DIR and checks
# that it completes the options and, after -c, file names.
# Usage: completions_test.sh SHELL DIR   (exit status 77: the shell is missing)
set -euo pipefail
shell=$1
completions=$(cd "$2" && pwd)
command -v "$shell" >/dev/null || { echo "skipped: completion_$shell: $shell is not installed (Debian package $shell)"; exit 77; }
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/inputs.conf" "$files/kb_layouts.txt"

case $shell in
  bash)
    bash --norc --noprofile -c '
      set -eu
      source "$1/kbrotate.bash"
      complete -p kbrotate | grep -q -- "-F _kbrotate"
      # expect REPLY WORD...: completing the last WORD gives REPLY.
      expect() {
        local reply=$1; shift
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _kbrotate
        [[ "${COMPREPLY[*]}" == "$reply" ]] || { echo "${COMP_WORDS[*]} completes: ${COMPREPLY[*]}"; exit 1; }
      }
      expect "$2/inputs.conf" kbrotate -c "$2/in"
      expect "$2/kb_layouts.txt" kbrotate --l "$2/kb"
      # -c=PATH as bash splits it, at "=" ...
      expect "$2/inputs.conf" kbrotate -c = "$2/in"
      expect "$2/kb_layouts.txt" kbrotate -l = "$2/kb"
      # ... and whole, where COMP_WORDBREAKS has no "=".
      expect "-c=$2/inputs.conf" kbrotate -c="$2/in"
      # Not a file option: no file names.
      expect "" kbrotate x = "$2/in"
      expect "" kbrotate "$2/in"
      (cd "$2" && expect "inputs.conf" kbrotate --c = "in")
      # A file name is no pattern: a file named "*" is one reply of its own.
      # The replies come in directory order, which the file system sets.
      mkdir "$2/glob" && touch "$2/glob/*" "$2/glob/a"
      COMP_WORDS=(kbrotate -c "$2/glob/"); COMP_CWORD=2; COMPREPLY=(); _kbrotate
      sorted=$(printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " ")
      [[ $sorted == "$2/glob/* $2/glob/a " ]] || { echo "the files of glob/ complete: $sorted"; exit 1; }
      COMP_WORDS=(kbrotate -); COMP_CWORD=1; _kbrotate
      [[ " ${COMPREPLY[*]} " == *" -c "* && " ${COMPREPLY[*]} " == *" -l "* ]] || { echo "options: ${COMPREPLY[*]}"; exit 1; }
      [[ "$(compgen -f -- "$2/kb")" == "$2/kb_layouts.txt" ]]
    ' bash "$completions" "$files"
    ;;
  zsh)
    # A real interactive zsh on a pseudo-terminal, asked to complete.
    zsh -f -c '
      zmodload zsh/zpty
      # Everything the shell printed so far, waiting at most about two seconds.
      output() {
        local all= chunk tries=20
        while (( tries-- > 0 )); do
          sleep 0.1
          while zpty -r -t shell chunk; do all+=$chunk; done
          [[ $all == *$1* ]] && return 0
        done
        print -r -- "$all"
        return 1
      }
      zpty shell zsh -f -i
      zpty -w shell "PS1=; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
      zpty -w shell "print -r -- ready"
      output ready >/dev/null || exit 1
      # complete LINE WANT: typing LINE and a tab completes it to LINE WANT.
      complete() {
        zpty -w -n shell "$1"$'"'"'\t'"'"'
        output "$1$2" >/dev/null || { echo "$1 does not complete to $1$2"; exit 1; }
        zpty -w -n shell $'"'"'\C-u'"'"'
      }
      complete "kbrotate -c $2/in" puts.conf
      complete "kbrotate -c=$2/in" puts.conf
      complete "kbrotate --l=$2/kb" _layouts.txt
      zpty -d shell
    ' zsh "$completions" "$files"
    ;;
  fish)
    for line in "-c $files/in" "-c=$files/in" "-l=$files/inp"; do
      result=$(fish --no-config -c "source $completions/kbrotate.fish; complete -C'kbrotate $line'")
      [[ $result == *"$files/inputs.conf"* ]] || { echo "kbrotate $line completes: $result"; exit 1; }
    done
    options=$(fish --no-config -c "source $completions/kbrotate.fish; complete -C'kbrotate -'")
    for option in -c -l --c --l -h -help --help; do
      grep -q "^$option"$'\t' <<<"$options" || { echo "options: $options"; exit 1; }
    done
    ;;
  *)
    echo "no completion test for $shell"
    exit 2
    ;;
esac
echo "$shell completion works"
