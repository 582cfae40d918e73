#!/usr/bin/env bash
# A candidate of a deep search on a real text: instructions per candidate (callgrind, which does
# not drift with the machine's load) at each depth, and the time of the two deepest searches,
# for this build and, when another binary is given, for it beside this one. The whole tool runs
# on bench/data/diary.koi8-r.txt, 25,000 bytes of our own Russian prose in KOI8-R: a full first
# chunk. Usage: bench/candidate.sh [BUILD_DIR] [OTHER_RUSKOD]   (needs valgrind and hyperfine)
set -euo pipefail
build=${1:-build-release}
other=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
text=$root/bench/data/diary.koi8-r.txt
ruskod=$(cd "$build" && pwd)/ruskod
[ -x "$ruskod" ] || { echo "build first: $ruskod is missing" >&2; exit 1; }
for tool in valgrind hyperfine python3; do command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }; done
binaries=("$ruskod")
[ -n "$other" ] && binaries+=("$other")

lscpu | grep 'Model name' | sed 's/  */ /g'

# Instructions of one run of binary $1 at depth $2.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" -q -n "$2" -o /dev/null "$text" 2>&1 |
    awk '/Collected/ {print $4}'
}
candidates() { local t=0 n=12; for ((j = 1; j <= $1; j++)); do t=$((t + n)); n=$((n * 11)); done; echo $t; }

# A search of depth 1 tries 12 candidates; its run, the rest of the tool's work, is taken off.
declare -A base
for b in "${binaries[@]}"; do base[$b]=$(count "$b" 1); done
echo "instructions a candidate: this build ($ruskod)${other:+, beside $other}"
printf '%-6s %10s %12s' depth candidates "this build"
[ -n "$other" ] && printf ' %12s' other
echo
for depth in 2 3 4 5 6 7; do
  c=$(candidates "$depth")
  printf '%-6s %10s' "$depth" "$c"
  for b in "${binaries[@]}"; do printf ' %12s' $(( ($(count "$b" "$depth") - base[$b]) / (c - 12) )); done
  echo
done

# The median time of each binary at depths 7 and 8, one binary after the other.
json=$(mktemp)
trap 'rm -f "$json"' EXIT
for depth in 7 8; do
  runs=5; [ "$depth" -ge 8 ] && runs=3
  for b in "${binaries[@]}"; do
    hyperfine --style none --runs "$runs" --export-json "$json" "$b -q -n $depth -o /dev/null $text" >/dev/null 2>&1
    printf -- '-n %s  %8s s  (median of %s runs)  %s\n' "$depth" \
      "$(python3 -c 'import json, sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$json")" \
      "$runs" "$b"
  done
done
