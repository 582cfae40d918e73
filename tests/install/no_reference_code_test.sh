#!/usr/bin/env bash
# The shipped program and libraries hold none of the oracles kept for the tests: no function
# declared under tests/reference/ is defined in them (nm -C).
# Arguments: the reference headers' directory, then the files to look into.
set -uo pipefail
headers=$1
shift
# The names of the functions the oracles' headers declare: a word followed by "(" at the end of
# a declaration's return type.
names=$(sed -n 's/^[A-Za-z_][A-Za-z_0-9:<>, ]*[ &*]\([a-z_][a-z_0-9]*\)(.*/\1/p' "$headers"/*.h | LC_ALL=C sort -u)
if [ "$(printf '%s\n' "$names" | grep -c .)" -lt 4 ]; then
  echo "FAIL: found too few functions in $headers/*.h: $names" >&2
  exit 1
fi
status=0
for file in "$@"; do
  defined=$(nm -C --defined-only "$file" 2>/dev/null)
  [ -n "$defined" ] || { echo "FAIL: nm finds no symbols in $file" >&2; status=1; continue; }
  for name in $names; do
    if grep -q "[: ]$name(" <<<"$defined"; then
      echo "FAIL: $file defines $name, an oracle of the tests" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "none of $(printf '%s\n' "$names" | wc -l) oracle functions is in $*"
exit $status
