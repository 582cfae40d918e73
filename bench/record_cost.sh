#!/usr/bin/env bash
# What the resume record of an in-place rewrite costs: this build's ruskod beside another one
# (the build of the commit before the record), in one run, on a 1 GiB KOI8-R file rewritten in
# place and on 1000 KOI8-R files of 16 KiB to 256 KiB cut from it, rewritten in place (the files that get a record;
# bench/batch.sh with BEFORE= measures the small files, which get none). Medians of hyperfine
# runs, every run on a fresh copy of the files (the copy is not timed), the two binaries taken
# in turn three times over; then the system calls of one run of each (strace -c), when strace
# is there. Needs hyperfine and python3; files in the page cache.
# Usage: bench/record_cost.sh BEFORE_BINARY [BUILD_DIR] [WORK_DIR]   (defaults: build-release, a temporary one)
set -euo pipefail
before=${1:?usage: bench/record_cost.sh BEFORE_BINARY [BUILD_DIR] [WORK_DIR]}
build=${2:-build-release}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$build/ruskod" ] || [ ! -x "$build/bench/ruskod_make_corpus" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUSKOD_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
after=$(cd "$build" && pwd)/ruskod
corpus=$(cd "$build" && pwd)/bench/ruskod_make_corpus
before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/ruskod-record-XXXXXX")}
[ -n "${3:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${CORE:-0}")

echo "processor: $(lscpu | sed -n 's/^Model name: *//p')"
"$corpus" large big.koi 1024
# All KOI8-R, cut from the large file, so that every one is converted and gets a record.
python3 - <<'PY2'
import os, random
random.seed(21)
os.mkdir("pristine")
with open("big.koi", "rb") as big:
    for i in range(1000):
        size = random.randint(16384, 262144)
        big.seek(random.randrange(0, (1 << 30) - size))
        with open("pristine/f%04d.txt" % i, "wb") as out:
            out.write(big.read(size))
PY2

# Median seconds of `command` over RUNS runs, each after `prepare`.
median() {
  hyperfine --style none --warmup 1 --runs "${RUNS:-10}" --prepare "$1" --export-json t.json "$2" >/dev/null 2>&1
  python3 -c 'import json; print("%.4f" % json.load(open("t.json"))["results"][0]["median"])'
}
printf '%-46s %10s %10s %10s\n' "in place" "before" "after" "after/before"
for round in 1 2 3; do
  b=$(median "cp big.koi w.koi" "${pin[*]} $before -q w.koi")
  a=$(median "cp big.koi w.koi" "${pin[*]} $after -q w.koi")
  printf '%-46s %9ss %9ss %10s\n' "1 GiB KOI8-R file, round $round" "$b" "$a" "$(python3 -c "print('%.3f' % ($a / $b))")"
done
for round in 1 2 3; do
  b=$(median "rm -rf w && cp -r pristine w" "${pin[*]} $before -q w/*")
  a=$(median "rm -rf w && cp -r pristine w" "${pin[*]} $after -q w/*")
  printf '%-46s %9ss %9ss %10s\n' "1000 files of 16-256 KiB, round $round" "$b" "$a" "$(python3 -c "print('%.3f' % ($a / $b))")"
done

if command -v strace >/dev/null; then
  for binary in "$before" "$after"; do
    cp big.koi w.koi
    echo "== system calls of one run on the 1 GiB file: $binary"
    strace -c -o calls.txt "$binary" -q w.koi 2>/dev/null
    # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    awk '$NF ~ /^(read|write|lseek|newfstatat|fsetxattr|fgetxattr|fremovexattr|rt_sigaction|total)$/ {
      printf "  %-14s %8s calls\n", $NF, $4 }' calls.txt
  done
fi
