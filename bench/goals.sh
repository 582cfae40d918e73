#!/usr/bin/env bash
# This round's goals side by side in one run: each row of the table for an earlier build's ruskod
# (the round's base, say) and this build's, against its floor, with the goal and whether this build
# meets it. The rows: 512 MiB KOI8-R with -o beside cat (x cat's speed), rewritten in place beside
# `dd conv=notrunc` onto itself (x dd's time), 3,000 small files in place beside cat (x cat's
# time; the files of bench/batch.sh), a process start on a 408-byte file beside cat (x cat's
# time), instructions a small file (callgrind over the first 1,000 of those files, -q -o /dev/null),
# instructions a candidate at depth 6 and `-n 9` on all cores on a full first chunk
# (bench/data/diary.koi8-r.txt). Times are medians of hyperfine runs, every run on fresh copies
# (the copy not timed), floor and builds taken in turn; instructions from callgrind, which do not
# drift with the machine's load. Prints the processor, the kernel and the load first.
# Usage: bench/goals.sh BEFORE_BINARY [BUILD_DIR]   (default build-release)
# RUNS sets the hyperfine runs (10), STARTS the process starts (1000); CORE the core the one-core
# rows are pinned to (0). Needs hyperfine, python3, valgrind and taskset.
set -euo pipefail
before=$(realpath "${1:?usage: bench/goals.sh BEFORE_BINARY [BUILD_DIR]}")
build=${2:-build-release}
root=$(cd "$(dirname "$0")/.." && pwd)
after=$(realpath "$build/ruskod")
corpus=$(realpath "$build/bench/ruskod_make_corpus")
for tool in hyperfine python3 valgrind taskset; do
  command -v "$tool" >/dev/null || { echo "goals.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$after" ] && [ -x "$corpus" ] || { echo "goals.sh: build $build first (ruskod and the benchmarks)" >&2; exit 1; }
runs=${RUNS:-10}
pin="taskset -c ${CORE:-0}"
work=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-goals-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores"
echo "kernel:    $(uname -sr)"
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine)"
echo "before:    $before"
echo "after:     $after"

# Median seconds of `command` over `n` runs (default RUNS), each after `prepare`.
median() {
  hyperfine --style none --warmup 1 --runs "${3:-$runs}" --prepare "$1" --export-json t.json "$2" >/dev/null 2>&1
  python3 -c 'import json; print(json.load(open("t.json"))["results"][0]["median"])'
}
# Instructions of one run of a command (callgrind).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ {print $4}'
}
say() { python3 -c "print('%.2f' % ($1))"; }

printf '\n%-36s %14s %14s %12s %8s\n' measure before after goal met
# A row: its name, the two figures, the goal as shown, and a Python test of the after figure `a`.
row() { printf '%-36s %14s %14s %12s %8s\n' "$1" "$2" "$3" "$4" "$(python3 -c "a = $3; print('yes' if $5 else 'no')")"; }

# 512 MiB: -o beside cat, in place beside dd on a fresh copy.
"$corpus" large big.koi 512 >/dev/null
t_cat=$(median "rm -f out" "$pin cat big.koi > out")
t_b=$(median "rm -f out" "$pin $before -q -o out big.koi")
t_a=$(median "rm -f out" "$pin $after -q -o out big.koi")
row "512 MiB -o, x cat's speed" "$(say "$t_cat / $t_b")" "$(say "$t_cat / $t_a")" ">= 1.0" "a >= 1.0"
t_dd=$(median "cp big.koi w.koi" "$pin dd if=w.koi of=w.koi bs=128K conv=notrunc status=none")
t_b=$(median "cp big.koi w.koi" "$pin $before -q w.koi")
t_a=$(median "cp big.koi w.koi" "$pin $after -q w.koi")
row "512 MiB in place, x dd's time" "$(say "$t_b / $t_dd")" "$(say "$t_a / $t_dd")" "<= 1.15" "a <= 1.15"
rm -f big.koi w.koi out

# 3,000 small files of 200 B to 4 KiB, made as bench/batch.sh makes them.
python3 - "$root/tests/data" 3000 <<'PY'
import os, random, sys
data, count = sys.argv[1], int(sys.argv[2])
lines = []
for name in sorted(os.listdir(data)):
    if name.endswith(".txt"):
        lines += open(os.path.join(data, name), encoding="utf-8").read().splitlines(keepends=True)
pages = ["cp866", "koi8_r", "cp1251", "iso8859_5"]
def fits(line):
    try:
        return all(line.encode(page) for page in pages)
    except UnicodeEncodeError:
        return False
lines = [line for line in lines if fits(line)]
random.seed(866)
os.mkdir("pristine")
for i in range(count):
    size, start = random.randint(200, 4096), random.randrange(len(lines))
    text = ""
    while len(text) < size:
        text += lines[start % len(lines)]
        start += 1
    with open("pristine/f%05d.txt" % i, "wb") as out:
        out.write(text[:size].encode(pages[i % 4]))
PY
restore="rm -rf w && cp -r pristine w"
t_cat=$(median "$restore" "$pin cat w/*.txt > /dev/null")
t_b=$(median "$restore" "$pin $before -q w/*.txt")
t_a=$(median "$restore" "$pin $after -q w/*.txt")
row "3,000 small files in place, x cat" "$(say "$t_b / $t_cat")" "$(say "$t_a / $t_cat")" "<= 1.10" "a <= 1.10"

# A process start, as bench/starts.sh measures it.
cp "$root/examples/bakery.koi8-r.txt" small.txt
hyperfine -N --style none --warmup 20 --runs "${STARTS:-1000}" --export-json t.json "$pin cat small.txt" \
  "$pin $before -q -o /dev/null small.txt" "$pin $after -q -o /dev/null small.txt" >/dev/null 2>&1
read -r s_cat s_b s_a < <(python3 -c 'import json; print(*(r["median"] for r in json.load(open("t.json"))["results"]))')
row "a process start, x cat" "$(say "$s_b / $s_cat")" "$(say "$s_a / $s_cat")" "<= 1.0" "a <= 1.0"

# Instructions a small file, over the first 1,000 of the files.
rm -rf w && cp -r pristine w
sample=(w/f00*.txt)
i_b=$(instructions "$before" -q -o /dev/null "${sample[@]}")
i_a=$(instructions "$after" -q -o /dev/null "${sample[@]}")
row "instructions a small file" "$((${i_b//,/} / ${#sample[@]}))" "$((${i_a//,/} / ${#sample[@]}))" "<= 80,000" \
  "a <= 80000"

# A candidate at depth 6: the run at depth 6 less the run at depth 1, over the candidates between.
text=$root/bench/data/diary.koi8-r.txt
between=$((12 * 11 + 12 * 11 ** 2 + 12 * 11 ** 3 + 12 * 11 ** 4 + 12 * 11 ** 5))
candidate() {
  local one six
  one=$(instructions "$1" -q -n 1 -o /dev/null "$text")
  six=$(instructions "$1" -q -n 6 -o /dev/null "$text")
  echo $(((${six//,/} - ${one//,/}) / between))
}
row "a candidate at depth 6, instructions" "$(candidate "$before")" "$(candidate "$after")" "<= 165" "a <= 165"

# -n 9 on every core: one run each.
d_b=$(median "true" "$before -q -n 9 -o /dev/null $text" 1)
d_a=$(median "true" "$after -q -n 9 -o /dev/null $text" 1)
row "-n 9 on a full chunk, all cores, s" "$(say "$d_b")" "$(say "$d_a")" "<= 4" "a <= 4"
