# bash completion for pelvane-cli. Installed as
# share/bash-completion/completions/pelvane-cli, where bash-completion loads
# it when the command is first completed; `source` it to use it without.
#
# The options come from the program's own --help, so they are those of the
# installed program; option values and operands are completed by kind.

_pelvane_cli_options() {
  # The long and short options of the program's --help, read once per shell.
  if [[ -z "${_pelvane_cli_option_list-}" ]]; then
    _pelvane_cli_option_list=$("$1" --help 2>/dev/null | tr -s '[:space:][]|,.;:=()"'"'" '\n' |
      grep -xE -e '--[[:alnum:]][[:alnum:]-]*|-[[:alpha:]]' | sort -u | tr '\n' ' ')
  fi
  printf '%s' "$_pelvane_cli_option_list"
}

_pelvane_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  case $prev in
    -o | --output | --plot-response | --files-from)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      compopt -o filenames 2>/dev/null
      return 0
      ;;
    --output-dir | --measure-signals)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      compopt -o filenames 2>/dev/null
      return 0
      ;;
    -r | --rate | --measure-input-rate)
      mapfile -t COMPREPLY < <(compgen -W '8000 11025 16000 22050 32000 44100 48000 88200
        96000 176400 192000 352800 384000' -- "$cur")
      return 0
      ;;
    --quality)
      mapfile -t COMPREPLY < <(compgen -W 'standard high best' -- "$cur")
      return 0
      ;;
    --threads)
      mapfile -t COMPREPLY < <(compgen -W '1 2' -- "$cur")
      return 0
      ;;
    --suffix | --channels | --volume | --attenuation | --passband | --sum-range | --sinc-window-beta | \
      --sinc-cutoff | --sin-table | --fft-cutoff | --fft-attenuation | --fft-width)
      return 0  # a number or a text of the user's
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_pelvane_cli_options "${COMP_WORDS[0]}")" -- "$cur")
    return 0
  fi
  # Operands: WAV files (any case of .wav) and directories.
  mapfile -t COMPREPLY < <(compgen -f -X '!*.[wW][aA][vV]' -- "$cur"; compgen -d -- "$cur")
  compopt -o filenames 2>/dev/null
  return 0
}

complete -F _pelvane_cli pelvane-cli
