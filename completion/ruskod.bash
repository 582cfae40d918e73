# Bash completion for ruskod: its options, the -n depths and file names.
_ruskod() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The words before the one completed: -v and -q exclude each other, so once one is given the
  # other is not offered; after "--" (other than as the value of -n or -o) every word is a file.
  local options='-v -q -n -o -u -w -- --help --version' word i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
      -n | -o) ((i++)) ;;
      -v) options=${options/-q /} ;;
      -q) options=${options/-v /} ;;
    esac
  done

  case $prev in
    -n)
      mapfile -t COMPREPLY < <(compgen -W '1 2 3 4 5 6 7 8 9 10' -- "$cur")
      return
      ;;
    -o)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _ruskod ruskod
