# bash completion for kbrotate: its options, and file names for -c and -l.
_kbrotate() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} IFS=$'\n'
  case $prev in
    -c | --c | -l | --l)
      compopt -o filenames 2>/dev/null || :
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W $'-c\n-l\n-h\n-help\n--help' -- "$cur"))
  fi
}
complete -F _kbrotate kbrotate
