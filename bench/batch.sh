#!/usr/bin/env bash
# The cost of one more small file: ruskod beside cat (the floor) and, when
# installed, enca and uchardet, on a batch of small Russian files made from
# the repository's own texts. One process per tool over the whole batch,
# pinned to one core; medians of hyperfine runs, and instructions per file
# from callgrind when valgrind is present (they do not drift with load).
# Usage: bench/batch.sh [BUILD_DIR] [FILES]     (defaults: build-release, 10000)
# CORE picks the core the tools are pinned to (default 0), RUNS the hyperfine runs (default 15);
# KEEP=1 keeps the files. BEFORE=BINARY adds, beside each row of ruskod, the same for another
# ruskod (the build of an earlier commit), and rows of both rewriting the files in place.
# Needs hyperfine and python3; taskset, valgrind, enca and uchardet if present
# (Debian: hyperfine, util-linux, valgrind, enca, uchardet).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
count=${2:-10000}
if [ ! -x "$build/ruskod" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target ruskod >/dev/null
fi
ruskod=$(cd "$build" && pwd)/ruskod
command -v hyperfine >/dev/null || { echo "batch.sh: hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-batch-XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

# Files of 200 B to 4 KiB cut at line ends from the texts under tests/data
# (kept there in UTF-8), a quarter in each code page.
python3 - "$root/tests/data" "$count" <<'PY'
import os, random, sys
data, count = sys.argv[1], int(sys.argv[2])
lines = []
for name in sorted(os.listdir(data)):
    if name.endswith(".txt"):
        lines += open(os.path.join(data, name), encoding="utf-8").read().splitlines(keepends=True)
pages = ["cp866", "koi8_r", "cp1251", "iso8859_5"]
# Only lines that all four code pages can hold (no box drawing, say).
def fits(line):
    try:
        return all(line.encode(page) for page in pages)
    except UnicodeEncodeError:
        return False
lines = [line for line in lines if fits(line)]
random.seed(866)
os.mkdir("w")
for i in range(count):
    size, start = random.randint(200, 4096), random.randrange(len(lines))
    text = ""
    while len(text) < size:
        text += lines[start % len(lines)]
        start += 1
    with open("w/f%05d.txt" % i, "wb") as out:
        out.write(text[:size].encode(pages[i % 4]))
PY

pin=()
command -v taskset >/dev/null && pin=(taskset -c "${CORE:-0}")
files=(w/*.txt)
echo "${#files[@]} files of 200 B to 4 KiB ($(du -sh w | cut -f1)), one core"

# Median seconds of one command over the whole batch.
median() {
  hyperfine --style none --warmup 2 --runs "${RUNS:-15}" --export-json t.json "$1" >/dev/null 2>&1
  python3 -c 'import json; print("%.3f" % json.load(open("t.json"))["results"][0]["median"])'
}

# Instructions per file of one command, from callgrind over the first 1000 files.
per_file() {
  command -v valgrind >/dev/null || { echo "-"; return; }
  local sample=("${files[@]:0:1000}")
  valgrind --tool=callgrind --callgrind-out-file=cg.out --trace-children=no "$@" "${sample[@]}" >/dev/null 2>&1 || true
  callgrind_annotate cg.out 2>/dev/null | awk -v n="${#sample[@]}" '/PROGRAM TOTALS/ {gsub(",", "", $1); printf "%d\n", $1 / n}'
  rm -f cg.out
}

printf '%-44s %10s %14s %12s\n' "command" "wall" "instr/file" "x cat"
row() {
  local label=$1; shift
  local seconds
  # The shell of hyperfine expands the names: the list is too long for one argument.
  seconds=$(median "${pin[*]} $* w/*.txt >/dev/null 2>&1 || true")
  [ "$label" = cat ] && t_cat=$seconds
  printf '%-44s %9ss %14s %12s\n' "$label" "$seconds" "$(per_file "$@")" \
    "$(python3 -c "print('%.2f' % ($seconds / $t_cat))")"
}
row cat cat
command -v enca >/dev/null && row "enca -L russian (detection only)" enca -L russian
row "ruskod -q -o /dev/null (144 chains a file)" "$ruskod" -q -o /dev/null
[ -n "${BEFORE:-}" ] && row "  the same, before" "$BEFORE" -q -o /dev/null
if [ -n "${BEFORE:-}" ]; then
  # In place, on a fresh copy of the files before each run (the copy is not timed).
  cp -r w pristine
  in_place() {
    hyperfine --style none --warmup 2 --runs "${RUNS:-15}" --prepare "rm -rf w && cp -r pristine w" \
      --export-json t.json "${pin[*]} $1 -q w/*.txt >/dev/null 2>&1 || true" >/dev/null 2>&1
    python3 -c 'import json; print("%.3f" % json.load(open("t.json"))["results"][0]["median"])'
  }
  for binary in "$ruskod" "$BEFORE"; do
    label="ruskod -q FILES, in place"
    [ "$binary" = "$BEFORE" ] && label="  the same, before"
    printf '%-44s %9ss %14s %12s\n' "$label" "$(in_place "$binary")" "-" "-"
  done
fi
command -v uchardet >/dev/null && row uchardet uchardet
exit 0
