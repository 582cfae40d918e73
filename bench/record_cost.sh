#!/usr/bin/env bash
# What the resume record of an in-place rewrite costs: several builds of ruskod side by side in one
# run (say the build before the record, one with the record as it was, and this build), on KOI8-R
# files of 1 GiB and 4 GiB rewritten in place and on 1000 KOI8-R files of 16 KiB to 256 KiB cut
# from the first, rewritten in place (the files that get a record; bench/batch.sh with BEFORE=
# measures the small files, which get none). Medians of hyperfine runs, every run on a fresh copy
# of the files (the copy is not timed), the builds taken in turn, round after round; then the
# system calls of one run of each on the 1 GiB file (strace -c), when strace is there. Needs
# hyperfine and python3; files in the page cache (about twice the largest size in memory, and
# as much free in the work directory).
# Usage: bench/record_cost.sh BINARY... (the last is this build's when none is given: BUILD_DIR)
# Environment: BUILD_DIR (default build-release), WORK_DIR (default a temporary one), SIZES_MIB
# (default "1024 4096"), RUNS (default 10; 3 for files of 4 GiB or more), ROUNDS (default 3), CORE.
# RAM=1 (as root): the large files are rewritten on a tmpfs, which keeps records, and again on a
# ramfs, which keeps none, so that no disk's write-back blurs the figures, and the difference of
# the two is what the record costs each build (the ramfs rows are the same work for every build
# but the record; there the newer builds print their one line about the missing records).
set -euo pipefail
build=${BUILD_DIR:-build-release}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$build/ruskod" ] || [ ! -x "$build/bench/ruskod_make_corpus" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUSKOD_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
corpus=$(cd "$build" && pwd)/bench/ruskod_make_corpus
binaries=()
for binary in "$@"; do binaries+=("$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"); done
[ ${#binaries[@]} -gt 0 ] || binaries=("$(cd "$build" && pwd)/ruskod")
work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/ruskod-record-XXXXXX")}
[ -n "${WORK_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${CORE:-0}")
rounds=${ROUNDS:-3}

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), kernel $(uname -r), $(df -T . | awk 'NR == 2 {print $2}') in $work"
for n in "${!binaries[@]}"; do echo "build $((n + 1)): ${binaries[$n]}"; done

# Median seconds of `command` over `runs` runs, each after `prepare`.
median() {
  hyperfine --style none --warmup 1 --runs "$3" --prepare "$1" --export-json t.json "$2" >/dev/null 2>&1
  python3 -c 'import json; print("%.4f" % json.load(open("t.json"))["results"][0]["median"])'
}

# One row a round: each build's median, and each one's over the first's.
rows() {
  local label=$1 prepare=$2 arguments=$3 runs=$4
  for round in $(seq "$rounds"); do
    local times=()
    for binary in "${binaries[@]}"; do times+=("$(median "$prepare" "${pin[*]} $binary -q $arguments" "$runs")"); done
    printf '%-40s' "$label, round $round"
    for t in "${times[@]}"; do printf ' %9ss' "$t"; done
    for t in "${times[@]:1}"; do printf ' %7s' "$(python3 -c "print('%.3f' % ($t / ${times[0]}))")"; done
    echo
  done
}

printf '%-40s' "in place"
for n in "${!binaries[@]}"; do printf ' %10s' "build $((n + 1))"; done
for n in "${!binaries[@]}"; do [ "$n" -eq 0 ] || printf ' %7s' "$((n + 1))/1"; done
echo
places=(.)
if [ -n "${RAM:-}" ]; then
  largest=0
  for mib in ${SIZES_MIB:-1024 4096}; do [ "$mib" -gt "$largest" ] && largest=$mib; done
  mkdir -p t r
  mount -t tmpfs -o size=$((2 * largest + 1024))m tmpfs t
  mount -t ramfs ramfs r
  trap 'umount "$work/t" "$work/r"; rm -rf "$work"' EXIT
  places=(t r)
fi
for mib in ${SIZES_MIB:-1024 4096}; do
  runs=${RUNS:-10}
  [ "$mib" -lt 4096 ] || runs=${RUNS:-3}
  for place in "${places[@]}"; do
    big=big$mib.koi
    [ "$place" = . ] || big=t/big$mib.koi
    [ -f "$big" ] || "$corpus" large "$big" "$mib" >/dev/null
    label="$mib MiB KOI8-R file"
    [ "$place" = t ] && label="$mib MiB on tmpfs"
    [ "$place" = r ] && label="$mib MiB on ramfs (no record)"
    rows "$label" "cp $big $place/w.koi" "$place/w.koi 2>/dev/null" "$runs"
    rm -f "$place/w.koi"
  done
  [ "$mib" = 1024 ] || rm -f "big$mib.koi" "t/big$mib.koi"
done
[ -f big1024.koi ] || { [ -f t/big1024.koi ] && cp t/big1024.koi big1024.koi; }

# All KOI8-R, cut from the 1 GiB file, so that every one is converted and gets a record.
[ -f big1024.koi ] || "$corpus" large big1024.koi 1024 >/dev/null
python3 - <<'PY2'
import os, random
random.seed(21)
os.mkdir("pristine")
with open("big1024.koi", "rb") as big:
    for i in range(1000):
        size = random.randint(16384, 262144)
        big.seek(random.randrange(0, (1 << 30) - size))
        with open("pristine/f%04d.txt" % i, "wb") as out:
            out.write(big.read(size))
PY2
rows "1000 files of 16-256 KiB" "rm -rf w && cp -r pristine w" "w/*" "${RUNS:-10}"

# The system calls of one run of each build, with the time spent in each (strace -c -w: the wall
# time from a call's entry to its return, so the calls the record adds are seen apart from the
# rest of the run).
if command -v strace >/dev/null; then
  for mib in ${STRACE_MIB:-1024}; do
    [ -f "big$mib.koi" ] || "$corpus" large "big$mib.koi" "$mib" >/dev/null
    for binary in "${binaries[@]}"; do
      cp "big$mib.koi" w.koi
      echo "== system calls of one run on the $mib MiB file: $binary"
      strace -c -w -o calls.txt "$binary" -q w.koi 2>/dev/null
      # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
      awk '$NF ~ /^(pread64|pwrite64|read|write|newfstatat|fstat|flock|fsetxattr|fgetxattr|fremovexattr|total)$/ {
        printf "  %-14s %8s calls %10s s\n", $NF, $4, $2 }' calls.txt
    done
    rm -f w.koi
  done
fi
