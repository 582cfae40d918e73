#!/usr/bin/env bash
# The whole tool beside its peers: many small files, one large file, the depth,
# and peak memory. Prints a table of medians (hyperfine). Needs hyperfine, iconv
# and /usr/bin/time (apt-get install hyperfine time); enca, if present, is timed
# on the small files beside it. Usage:
#   bench/compare.sh [BUILD_DIR] [WORK_DIR]      (large file size: RUSKOD_LARGE_MB, default 1024)
set -euo pipefail
build=${1:-build-release}
work=${2:-$(mktemp -d)}
large_mb=${RUSKOD_LARGE_MB:-1024}
root=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -x "$build/ruskod" ] || [ ! -x "$build/bench/ruskod_make_corpus" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUSKOD_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
ruskod=$(cd "$build" && pwd)/ruskod
probe=$(cd "$build" && pwd)/bench/ruskod_search_probe
corpus=$(cd "$build" && pwd)/bench/ruskod_make_corpus
for tool in hyperfine iconv /usr/bin/time; do command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }; done
cd "$work"

# Median seconds of one command, with `prepare` run untimed before each run.
median() {
  local prepare=$1 command=$2 runs=${3:-10}
  hyperfine --style none --runs "$runs" --prepare "$prepare" --export-json t.json "$command" >/dev/null 2>&1
  python3 -c 'import json; print("%.4f" % json.load(open("t.json"))["results"][0]["median"])'
}
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
row() { printf '%-52s %10s %s\n' "$1" "$2" "${3:-}"; }

echo "== 10,000 files of 1-3 KB, default depth, rewritten in place"
mkdir -p pristine && "$corpus" files pristine 10000 1000 3000
restore='rm -rf work && cp -r pristine work'
t_cat=$(median "$restore" "cat work/* > all.out")
t_rus=$(median "$restore" "$ruskod -q work/*")
row "cat, all files into one" "${t_cat}s"
row "ruskod -q, in place" "${t_rus}s" "($(ratio "$t_rus" "$t_cat")x cat)"
if command -v enca >/dev/null; then
  # enca also guesses the code page and converts in place; it exits non-zero
  # when some file stays undecided, which is no failure of the timing.
  t_enca=$(median "$restore" "enca -L ru -x CP866 work/* || true" 3)
  row "enca -L ru -x CP866, in place" "${t_enca}s" "($(ratio "$t_enca" "$t_cat")x cat)"
fi

echo "== one ${large_mb} MiB KOI8-R file"
"$corpus" large big.koi "$large_mb"
gib_s() { python3 -c "print('%.0f MiB/s' % ($large_mb / $1))"; }
t_cat=$(median "rm -f out" "cat big.koi > out" 5)
t_dd=$(median "rm -f out" "dd if=big.koi of=out bs=25000 status=none" 5)
t_dd_block=$(median "rm -f out" "dd if=big.koi of=out bs=128K status=none" 5)
t_rus=$(median "rm -f out" "$ruskod -q -o out big.koi" 5)
t_iconv=$(median "rm -f out" "iconv -f KOI8-R -t CP866 big.koi > out" 5)
t_place=$(median "cp big.koi inplace.koi" "$ruskod -q inplace.koi" 5)
row "cat big > out (copy_file_range, in the kernel)" "${t_cat}s" "$(gib_s "$t_cat")"
row "dd bs=25000 (a copy through user space)" "${t_dd}s" "$(gib_s "$t_dd")"
row "dd bs=128K (the same, in ruskod's blocks)" "${t_dd_block}s" "$(gib_s "$t_dd_block")"
row "ruskod -q -o out big" "${t_rus}s" "$(gib_s "$t_rus"), $(python3 -c "print('%.2fx cat, %.2fx dd bs=128K' % ($t_cat / $t_rus, $t_dd_block / $t_rus))")"
row "iconv -f KOI8-R -t CP866 big > out" "${t_iconv}s" "$(gib_s "$t_iconv")"
row "ruskod -q big (in place)" "${t_place}s" "$(gib_s "$t_place")"
rm -f big.koi out inplace.koi

echo "== depth on a long text (first chunk full), tool vs plain search alone"
# The second file the corpus writes is KOI8-R: a CP866 text would not be searched at all.
"$corpus" files . 2 60000 60000 && mv f1.txt long.txt && rm f0.txt
for depth in 1 2 3 4 5 6 7 8; do
  runs=5; [ "$depth" -ge 7 ] && runs=1
  t_fast=$(median "cp long.txt x.txt" "$ruskod -q -n $depth x.txt" "$runs")
  t_plain="-"
  if [ "$depth" -le 5 ]; then t_plain=$(median "true" "$probe plain $depth" 1)s; fi
  row "-n $depth" "${t_fast}s" "plain search: $t_plain"
done

echo "== peak memory (maximum resident size)"
"$corpus" large mem.koi 256
# A bare C++ program, for the floor: what the C++ runtime takes before any work.
printf '#include <iostream>\nint main() { std::cout << "x\\n"; }\n' > bare.cpp
if c++ -O2 bare.cpp -o bare 2>/dev/null; then
  /usr/bin/time -f %M -o mem.txt ./bare >/dev/null 2>&1
  row "a bare C++ program" "$(cat mem.txt) KiB"
fi
mkdir -p many && "$corpus" files many 10000 10 30
for args in "-q -o out mem.koi" "-q mem.koi" "-q -n 7 long.txt" "-q -o /dev/null many/*"; do
  /usr/bin/time -f %M -o mem.txt "$ruskod" $args >/dev/null 2>&1
  kb=$(cat mem.txt)
  row "ruskod $args" "${kb} KiB"
done
rm -rf mem.koi mem.txt out work pristine all.out t.json long.txt x.txt bare bare.cpp many
