#!/usr/bin/env bash
# Compares what the shared library exports (nm -D) with the checked-in list,
# so that a symbol exported by accident, or one gone missing, fails.
# Arguments: the shared library, the list
set -uo pipefail
library=$1 list=$2
exported=$(nm -D --defined-only "$library" | awk '{ sub(/@.*/, "", $3); print $3 }' | LC_ALL=C sort)
expected=$(grep -v '^#' "$list" | LC_ALL=C sort)
if [ -z "$exported" ] || [ "$exported" != "$expected" ]; then
  echo "FAIL: the exports of $library (>) differ from $list (<):" >&2
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$exported") >&2
  exit 1
fi
echo "$library exports exactly the $(printf '%s\n' "$expected" | wc -l) functions of $list"
