#!/usr/bin/env bash
# -u beside the conversion to CP866 and beside iconv: one large KOI8-R file to -o, and many small
# files in place (-u replaces each whole, flushed to disk; without -u each is rewritten over
# itself). Prints a table of medians (hyperfine) with the processor and kernel. Usage:
#   bench/utf8.sh [BUILD_DIR] [WORK_DIR]   (large file: RUSKOD_LARGE_MB, default 1024;
#                                           small files: RUSKOD_FILES, default 10000)
set -euo pipefail
build=${1:-build-release}
work=${2:-$(mktemp -d)}
large_mb=${RUSKOD_LARGE_MB:-1024}
files=${RUSKOD_FILES:-10000}
root=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -x "$build/ruskod" ] || [ ! -x "$build/bench/ruskod_make_corpus" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUSKOD_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
ruskod=$(cd "$build" && pwd)/ruskod
corpus=$(cd "$build" && pwd)/bench/ruskod_make_corpus
for tool in hyperfine iconv; do command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }; done
cd "$work"

median() {
  local prepare=$1 command=$2 runs=${3:-10}
  hyperfine --style none --runs "$runs" --prepare "$prepare" --export-json t.json "$command" >/dev/null 2>&1
  python3 -c 'import json; print("%.4f" % json.load(open("t.json"))["results"][0]["median"])'
}
row() { printf '%-56s %10s %s\n' "$1" "$2" "${3:-}"; }

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores; kernel $(uname -r)"
echo "file system of $work: $(df -T . | awk 'NR == 2 { print $2 }')"

echo "== one ${large_mb} MiB KOI8-R file to -o (input read from the page cache)"
"$corpus" large big.koi "$large_mb"
cat big.koi >/dev/null
mib_s() { python3 -c "print('%.0f MiB/s of input' % ($large_mb / $1))"; }
t_cp866=$(median "rm -f out" "$ruskod -q -o out big.koi" 5)
t_utf8=$(median "rm -f out" "$ruskod -q -u -o out big.koi" 5)
t_iconv=$(median "rm -f out" "iconv -f koi8-r -t utf-8 big.koi > out" 5)
t_null=$(median "true" "$ruskod -q -u -o /dev/null big.koi" 5)
"$ruskod" -q -u -o out big.koi 2>/dev/null && iconv -f koi8-r -t utf-8 big.koi | cmp -s - out ||
  echo "NOTE: -u and iconv differ on the large file" >&2
row "ruskod -q -o out big (CP866)" "${t_cp866}s" "$(mib_s "$t_cp866")"
row "ruskod -q -u -o out big (UTF-8, $(($(stat -c %s out) / 1048576)) MiB out)" "${t_utf8}s" "$(mib_s "$t_utf8")"
row "iconv -f koi8-r -t utf-8 big > out" "${t_iconv}s" "$(mib_s "$t_iconv")"
row "ruskod -q -u -o /dev/null big (the conversion alone)" "${t_null}s" "$(mib_s "$t_null")"
rm -f big.koi out

echo "== $files files of 1-3 KB, default depth, in place"
mkdir -p pristine && "$corpus" files pristine "$files" 1000 3000
restore='rm -rf work && cp -r pristine work'
t_place=$(median "$restore" "$ruskod -q work/*" 5)
t_uplace=$(median "$restore" "$ruskod -q -u work/*" 5)
row "ruskod -q work/* (rewritten over themselves)" "${t_place}s"
row "ruskod -q -u work/* (each replaced, flushed, renamed)" "${t_uplace}s" \
  "($(python3 -c "print('%.2fx' % ($t_uplace / $t_place))"), $(python3 -c "print('%.0f us a file' % ($t_uplace * 1e6 / $files))"))"
