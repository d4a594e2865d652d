# bash completion for ravlo: its commands, their options, the fixed values
# of -o, and files where a command reads one (a roster, a desired state).
# Installed as bash-completion/completions/ravlo; also printed by
# `ravlo completion bash`, for `source <(ravlo completion bash)`.

_ravlo_profiles() {
  local config=${XDG_CONFIG_HOME:-$HOME/.config}/ravlo/config.toml line
  [[ -r $config ]] || return
  while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]*\[([A-Za-z0-9_-]+)\][[:space:]]*(#.*)?$ ]] &&
      printf '%s\n' "${BASH_REMATCH[1]}"
  done <"$config"
}

_ravlo() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local common='-o --output -v --verbose --timeout --profile -h --help --version'

  # The command's words so far, past the options and their values.
  local -a words=()
  local i w ended=
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [[ -z $ended ]]; then
      case $w in
        --) ended=1; continue ;;
        -o | --output | --timeout | --profile | --group | --group-id | -j | --jobs)
          ((i++))
          # --output=json, split at the "=" as COMP_WORDBREAKS has it.
          [[ ${COMP_WORDS[i]} == = ]] && ((i++))
          continue ;;
        -*) continue ;;
      esac
    fi
    words+=("$w")
  done

  # After "--output=", readline gives "=" as a word of its own.
  [[ $cur == = ]] && cur=
  [[ $prev == = ]] && ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 2]}
  case $prev in
    -o | --output) COMPREPLY=($(compgen -W 'text json' -- "$cur")); return ;;
    --profile) COMPREPLY=($(compgen -W "$(_ravlo_profiles)" -- "$cur")); return ;;
    --timeout | --group | --group-id | -j | --jobs) COMPREPLY=(); return ;;
  esac
  if [[ $cur == --output=* || $cur == -o=* ]]; then
    COMPREPLY=($(compgen -P "${cur%%=*}=" -W 'text json' -- "${cur#*=}"))
    return
  fi

  local command="${words[*]:0:2}" options= operand=
  case ${words[0]} in
    users | groups | auth-systems | sso) ;;
    *) command=${words[0]} ;;
  esac
  case $command in
    '') COMPREPLY=($(compgen -W 'users groups auth-systems sso enrol plan apply help completion' -- "$cur")) ;;
    users) COMPREPLY=($(compgen -W 'find list create' -- "$cur")) ;;
    groups) COMPREPLY=($(compgen -W 'list' -- "$cur")) ;;
    auth-systems) COMPREPLY=($(compgen -W 'list get' -- "$cur")) ;;
    sso) COMPREPLY=($(compgen -W 'ensure' -- "$cur")) ;;
    'users find' | 'users list' | 'groups list' | 'auth-systems list' | \
      'auth-systems get') ;;
    'users create') options='-j --jobs --check' operand=file ;;
    'sso ensure') options='--check' ;;
    enrol) options='--group --group-id -j --jobs --check --create-missing' operand=file ;;
    plan) options='-j --jobs' operand=file ;;
    apply) options='-j --jobs --check' operand=file ;;
    help)
      case ${#words[@]} in
        1) COMPREPLY=($(compgen -W 'users groups auth-systems sso enrol plan apply completion' -- "$cur")) ;;
        2) case ${words[1]} in
             users) COMPREPLY=($(compgen -W 'find list create' -- "$cur")) ;;
             groups) COMPREPLY=($(compgen -W 'list' -- "$cur")) ;;
             auth-systems) COMPREPLY=($(compgen -W 'list get' -- "$cur")) ;;
             sso) COMPREPLY=($(compgen -W 'ensure' -- "$cur")) ;;
           esac ;;
      esac
      return ;;
    completion) operand=shell ;;
    *) return ;;
  esac
  if [[ -z $ended && $cur == -* ]]; then
    case $command in
      users | groups | auth-systems | sso) ;;
      *) COMPREPLY=($(compgen -W "$options $common" -- "$cur")) ;;
    esac
    return
  fi
  if [[ $operand == shell ]]; then
    ((${#words[@]} == 1)) && COMPREPLY=($(compgen -W 'bash zsh' -- "$cur"))
  elif [[ $operand == file ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -F _ravlo ravlo
