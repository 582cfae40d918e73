#!/usr/bin/env bash
# The run against the machine's floors, this build's ruskod beside another one (main's, say) in
# one run: a 1 GiB KOI8-R file converted with -o beside cat, rewritten in place beside
# `dd conv=notrunc` onto the same file, and 10,000 small files rewritten in place beside cat on
# fresh copies; then the system calls of 1,000 small files in place and with -o (strace -c -f),
# per file, for each binary; then the I/O block's alignment alone (bench/block_alignment.cpp).
# Medians of hyperfine runs, every run on fresh copies of the files (the copy is not timed),
# the files in the page cache; the floor and the two binaries are taken in turn, ROUNDS times
# over (3), and each figure is the median of its rounds. MIB sets the size of the large file
# (1024). Prints the processor, the kernel and the file system first.
# Needs hyperfine and python3; strace for the counts.
# Usage: bench/limits.sh BEFORE_BINARY [BUILD_DIR] [WORK_DIR]   (defaults: build-release, a temporary one)
set -euo pipefail
before=${1:?usage: bench/limits.sh BEFORE_BINARY [BUILD_DIR] [WORK_DIR]}
build=${2:-build-release}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$build/ruskod" ] || [ ! -x "$build/bench/ruskod_make_corpus" ] || [ ! -x "$build/bench/ruskod_block_alignment" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUSKOD_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
after=$(cd "$build" && pwd)/ruskod
corpus=$(cd "$build" && pwd)/bench/ruskod_make_corpus
alignment=$(cd "$build" && pwd)/bench/ruskod_block_alignment
before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/ruskod-limits-XXXXXX")}
[ -n "${3:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${CORE:-0}")
runs=${RUNS:-10}
mib=${MIB:-1024}

echo "processor:   $(lscpu | sed -n 's/^Model name: *//p')"
echo "kernel:      $(uname -sr)"
echo "file system: $(df -T . | awk 'NR == 2 { print $2 " on " $1 }')"
echo "before:      $before"
echo "after:       $after"

# Median seconds of `command` over `runs` runs, each after `prepare`.
median() {
  hyperfine --style none --warmup 1 --runs "${3:-$runs}" --prepare "$1" --export-json t.json "$2" >/dev/null 2>&1
  python3 -c 'import json; print("%.4f" % json.load(open("t.json"))["results"][0]["median"])'
}
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
middle() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The row `name`: the floor `floor` and the two binaries' runs of `arguments`, each after `prepare`.
row() {
  local name=$1 prepare=$2 floor=$3 arguments=$4 f=() b=() a=()
  for _ in $(seq "${ROUNDS:-3}"); do
    f+=("$(median "$prepare" "${pin[*]} $floor")")
    b+=("$(median "$prepare" "${pin[*]} $before $arguments")")
    a+=("$(median "$prepare" "${pin[*]} $after $arguments")")
  done
  local fm bm am
  fm=$(middle "${f[@]}") bm=$(middle "${b[@]}") am=$(middle "${a[@]}")
  printf '%-44s %9ss %9ss %9ss %8sx %8sx\n' "$name" "$fm" "$bm" "$am" "$(ratio "$bm" "$fm")" "$(ratio "$am" "$fm")"
}
header() { printf '%-44s %10s %10s %10s %9s %9s\n' "$1" "floor" "before" "after" "before/" "after/"; }

"$corpus" large big.koi "$mib"
echo
header "== $mib MiB KOI8-R file"
row "-o out, beside cat big > out" "rm -f out" "cat big.koi > out" "-q -o out big.koi"
row "in place, beside dd conv=notrunc onto itself" "cp big.koi w.koi" \
  "dd if=w.koi of=w.koi bs=128K conv=notrunc status=none" "-q w.koi"
rm -f out w.koi

echo
header "== 10,000 files of 1-3 KB, default depth"
mkdir -p pristine && "$corpus" files pristine 10000 1000 3000
restore='rm -rf w && cp -r pristine w'
row "in place, beside cat on fresh copies" "$restore" "cat w/* > all.out" "-q w/*"
row "-o /dev/null, beside the same cat" "$restore" "cat w/* > all.out" "-q -o /dev/null w/*"
rm -f all.out

if command -v strace >/dev/null; then
  echo
  echo "== system calls a file, 1,000 files of 1-3 KB (strace -c -f; standard error on /dev/null)"
  rm -rf small && mkdir small && "$corpus" files small 1000 1000 3000
  : >dest
  printf '%-10s %-10s %s\n' "binary" "run" "calls a file: total, and by call"
  for binary in before after; do
    program=$before
    [ "$binary" = after ] && program=$after
    for mode in "in place" "-o"; do
      rm -rf w && cp -r small w
      if [ "$mode" = "-o" ]; then
        strace -c -f -o calls.txt "$program" -q -o dest w/* 2>/dev/null
      else
        strace -c -f -o calls.txt "$program" -q w/* 2>/dev/null
      fi
      # Columns: % time, seconds, usecs/call, calls, [errors,] syscall; the calls made once a run
      # (the loader, the signal handlers installed once) fall below one a file and are not shown.
      printf '%-10s %-10s %s\n' "$binary" "$mode" "$(awk '$NF == "total" { total = $(NF - 2) }
        $1 ~ /^[0-9.]+$/ && $NF != "total" && $4 >= 500 { list = list sprintf(" %s %.2f", $NF, $4 / 1000) }
        $NF == "rt_sigaction" { signals = $4 }
        END { printf "%.2f:%s (rt_sigaction in the whole run: %d)", total / 1000, list, signals }' calls.txt)"
    done
  done
  echo "(the total counts the calls made once a run too: the loader's, the handlers installed once)"
fi
echo
echo "== the I/O block alone: a copy of the $mib MiB file through a 128 KiB block at each offset from a page"
"$alignment" big.koi copy.out 5
rm -f copy.out big.koi t.json calls.txt dest
