# bash completion for kbrotate: its options, and file names for -c and -l.
_kbrotate() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -c | --c | -l | --l)
      compopt -o filenames 2>/dev/null || :
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-c -l -h -help --help' -- "$cur")
  fi
}
complete -F _kbrotate kbrotate
