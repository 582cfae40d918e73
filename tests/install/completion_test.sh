#!/usr/bin/env bash
# Runs the bash completion function on typed command lines and checks its offers.
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-completion-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch letter.koi letter.win notes ./-w.txt
failures=0

# Each case: the words typed so far (the last one is being completed) | the offers expected.
while IFS='|' read -r typed expected; do
  read -r -a COMP_WORDS <<<"$typed"
  [[ $typed == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _ruskod
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  offered=${offered% }
  if [ "$offered" != "$expected" ]; then
    echo "FAIL: '$typed' offered '$offered', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
ruskod -|-- --help --version -n -o -q -u -v -w
ruskod -v -|-- --help --version -n -o -u -v -w
ruskod -q letter.koi -|-- --help --version -n -o -q -u -w
ruskod --|-- --help --version
ruskod --v|--version
ruskod -- -|-w.txt
ruskod -- -v -n |-w.txt letter.koi letter.win notes
ruskod -o -- -|-- --help --version -n -o -q -u -v -w
ruskod -n |1 10 2 3 4 5 6 7 8 9
ruskod -n 1|1 10
ruskod -o let|letter.koi letter.win
ruskod -q l|letter.koi letter.win
ruskod -v n|notes
CASES
[ "$failures" -eq 0 ] || exit 1
echo "completion offers the options, depths and files"
