#!/usr/bin/env bash
# The deep search by cores: the whole tool at -n 7, 8 and 9 on a full first chunk
# (bench/data/diary.koi8-r.txt, 25,000 bytes of our own prose in KOI8-R), another build's ruskod
# (main's, say, on one thread as it runs) beside this build's on 1, 2, 4, 8 and every core, the
# cores taken by taskset, which the search counts as the processors it may run on. Medians of
# hyperfine runs (RUNS, 3; one run of the other build at -n 9, which takes some 40 s here); then
# the search alone on one thread and on several at each depth (bench/search_threads.cpp), which
# shows where threads start to pay. Prints the processor, the kernel and the load first.
# Usage: bench/deep_search.sh OTHER_RUSKOD [BUILD_DIR]   (default build-release; needs hyperfine)
set -euo pipefail
other=${1:?usage: bench/deep_search.sh OTHER_RUSKOD [BUILD_DIR]}
build=${2:-build-release}
root=$(cd "$(dirname "$0")/.." && pwd)
text=$root/bench/data/diary.koi8-r.txt
ruskod=$(cd "$build" && pwd)/ruskod
probe=$(cd "$build" && pwd)/bench/ruskod_search_threads
for tool in hyperfine taskset python3; do command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }; done
[ -x "$ruskod" ] || { echo "build first: $ruskod is missing" >&2; exit 1; }
runs=${RUNS:-3}
cores=$(nproc)
json=$(mktemp)
trap 'rm -f "$json"' EXIT

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $cores cores"
echo "kernel:    $(uname -sr)"
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine)"
echo "this:      $ruskod"
echo "other:     $other"

# The median seconds of `ruskod -q -n DEPTH` on the text, run by `binary` on the first `count`
# cores, over `n` runs.
median() {
  local binary=$1 depth=$2 count=$3 n=$4
  hyperfine --style none --warmup 0 --runs "$n" --export-json "$json" \
    "taskset -c 0-$((count - 1)) $binary -q -n $depth -o /dev/null $text" >/dev/null 2>&1
  python3 -c 'import json, sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
}

counts=(1 2 4 8 "$cores")
printf '\n%-6s %12s' depth "other, 1"
for c in "${counts[@]}"; do printf ' %10s' "this, $c"; done
printf ' %10s\n' "speed-up"
for depth in 7 8 9; do
  n=$runs
  [ "$depth" -ge 9 ] && n=1
  o=$(median "$other" "$depth" 1 "$n")
  printf '%-6s %11ss' "-n $depth" "$o"
  last=
  for c in "${counts[@]}"; do
    m=$runs
    [ "$depth" -ge 9 ] && [ "$c" -lt 4 ] && m=1
    last=$(median "$ruskod" "$depth" "$c" "$m")
    printf ' %9ss' "$last"
  done
  printf ' %9sx\n' "$(python3 -c "print('%.1f' % ($o / $last))")"
done
echo "(seconds, medians of $runs runs, of one at -n 9 for the other build and for this one on 1 and 2 cores)"

if [ -x "$probe" ]; then
  echo
  echo "== the search alone, by threads (from depth 3 on, for the measure)"
  "$probe" 6 1 2 4 8 "$cores"
fi
