#!/usr/bin/env bash
# The start of one process, as `find -exec` and `xargs -n 1` pay it for every file: ruskod beside
# cat and, when installed, enca, each run 1,000 times on one small KOI8-R file written to
# /dev/null; mean milliseconds a run (hyperfine, no shell between) and, when valgrind is present,
# instructions a run (callgrind, which does not drift with load).
# Usage: bench/starts.sh [BUILD_DIR] [RUNS]      (defaults: build-release, 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
runs=${2:-1000}
if [ ! -x "$build/ruskod" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUSKOD_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target ruskod >/dev/null
fi
ruskod=$(cd "$build" && pwd)/ruskod
command -v hyperfine >/dev/null || { echo "starts.sh: hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-starts-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/examples/bakery.koi8-r.txt" "$work/small.txt"
cd "$work"

instructions() {
  command -v valgrind >/dev/null || { echo "-"; return; }
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>&1 || true
  callgrind_annotate cg.out 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
  rm -f cg.out
}

row() {
  local label=$1
  shift
  hyperfine -N --style none --warmup 20 --runs "$runs" --export-json t.json "$*" >/dev/null 2>&1 || true
  local ms
  ms=$(python3 -c 'import json; print("%.3f" % (json.load(open("t.json"))["results"][0]["mean"] * 1000))')
  printf '%-40s %10s ms %14s\n' "$label" "$ms" "$(instructions "$@")"
}

echo "$runs starts of one process on a $(stat -c %s small.txt)-byte file; $(lscpu | sed -n 's/^Model name: *//p'), $(uname -r)"
printf '%-40s %13s %14s\n' "command" "mean a run" "instructions"
row "cat" cat small.txt
command -v enca >/dev/null && row "enca -L russian" enca -L russian small.txt
row "ruskod -q -o /dev/null" "$ruskod" -q -o /dev/null small.txt
exit 0
