# bash completion for kbrotate: its options, and file names for -c and -l,
# given as the next word (-c PATH) or after "=" (-c=PATH).
_kbrotate() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} option prefix=''
  option=$prev
  # bash splits "-c=PATH" into "-c", "=" and "PATH" where COMP_WORDBREAKS
  # holds "=", as it does unless the user took it out.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == -*=* ]]; then
    option=${cur%%=*}
    prefix=$option=
    cur=${cur#*=}
  fi
  case $option in
    -c | --c | -l | --l)
      compopt -o filenames 2>/dev/null || :
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-c -l -h -help --help' -- "$cur")
  fi
}
complete -F _kbrotate kbrotate
