#!/usr/bin/env bash
# -u over many small files, which searches through UTF-8, beside the same run without -u: 10,000
# files of 200 B to 4 KiB cut at line ends from the texts under tests/data, in three sets: correct
# UTF-8 (which -u searches and leaves), UTF-8 read as Windows-1251 and saved again (which -u puts
# back), and KOI8-R. One process per set over all its files, pinned to one core, to /dev/null;
# medians of hyperfine runs, and instructions per file from callgrind over the first 1000 files
# (they do not drift with load). The processor and the kernel are named.
# Usage: bench/utf8_files.sh [BUILD_DIR] [FILES]     (defaults: build-release, 10000)
# CORE picks the core (default 0), RUNS the hyperfine runs (default 10); KEEP=1 keeps the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
count=${2:-10000}
if [ ! -x "$build/ruskod" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target ruskod >/dev/null
fi
ruskod=$(cd "$build" && pwd)/ruskod
command -v hyperfine >/dev/null || { echo "utf8_files.sh: hyperfine is needed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-utf8-files-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$root/tests/data" "$count" <<'PY'
import os, random, sys
data, count = sys.argv[1], int(sys.argv[2])
lines = []
for name in sorted(os.listdir(data)):
    if name.endswith(".txt"):
        lines += open(os.path.join(data, name), encoding="utf-8").read().splitlines(keepends=True)
def fits(line):
    try:
        line.encode("koi8_r")
        return True
    except UnicodeEncodeError:
        return False
lines = [line for line in lines if fits(line)]
# Read as Windows-1251 by a program that saves it again, its undefined 98 as U+0098.
def read_as_win(text):
    return "".join(chr(b) if b == 0x98 else bytes([b]).decode("cp1251") for b in text.encode("utf-8"))
random.seed(1251)
for kind in ("utf8", "garbled", "koi8"):
    os.mkdir(kind)
for i in range(count):
    size, start = random.randint(200, 4096), random.randrange(len(lines))
    text = ""
    while len(text) < size:
        text += lines[start % len(lines)]
        start += 1
    text = text[:size]
    open("utf8/f%05d.txt" % i, "wb").write(text.encode("utf-8"))
    open("garbled/f%05d.txt" % i, "wb").write(read_as_win(text).encode("utf-8"))
    open("koi8/f%05d.txt" % i, "wb").write(text.encode("koi8_r"))
PY

pin=()
command -v taskset >/dev/null && pin=(taskset -c "${CORE:-0}")
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); kernel $(uname -r)"
echo "$count files of 200 B to 4 KiB in each set, one core, to /dev/null"

median() {
  hyperfine --style none --warmup 1 --runs "${RUNS:-10}" --export-json t.json "$1" >/dev/null 2>&1
  python3 -c 'import json; print("%.3f" % json.load(open("t.json"))["results"][0]["median"])'
}
per_file() {
  command -v valgrind >/dev/null || { echo "-"; return; }
  local set=$1; shift
  local sample=("$set"/f0*.txt)
  sample=("${sample[@]:0:1000}")
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" "${sample[@]}" >/dev/null 2>&1 || true
  callgrind_annotate cg.out 2>/dev/null | awk -v n="${#sample[@]}" '/PROGRAM TOTALS/ {gsub(",", "", $1); printf "%d\n", $1 / n}'
  rm -f cg.out
}
printf '%-34s %-26s %9s %12s\n' "files" "command" "wall" "instr/file"
for set in utf8 garbled koi8; do
  for options in "-q -o /dev/null" "-q -u -o /dev/null"; do
    # The shell of hyperfine expands the names: the list is too long for one argument.
    seconds=$(median "${pin[*]} $ruskod $options $set/*.txt >/dev/null 2>&1 || true")
    label=$set
    [ "$set" = utf8 ] && label="correct UTF-8"
    [ "$set" = garbled ] && label="UTF-8 read as Windows-1251"
    [ "$set" = koi8 ] && label="KOI8-R"
    printf '%-34s %-26s %8ss %12s\n' "$label" "ruskod $options" "$seconds" \
      "$(per_file "$set" "$ruskod" $options)"
  done
done
# What -u made of each set, from its report lines.
for set in utf8 garbled koi8; do
  echo "-u on $set: $("$ruskod" -u -o /dev/null "$set"/*.txt 2>&1 | tail -n +2 | sed 's/^[^:]*: //' | sort | uniq -c | sort -rn | head -3 | tr '\n' ';')"
done
