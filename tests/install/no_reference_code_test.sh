#!/usr/bin/env bash
# The shipped program and libraries hold no code that only the tests use:
# 1. none of the oracles kept for the tests: no function declared under tests/reference/ is
#    defined in them (nm -C);
# 2. no function of the product's own that nothing shipped calls (an overload that only tests
#    and fuzz targets hand their arguments to, say). The product is built once more without
#    optimisation, each function in a section of its own, and the command and the shared library
#    linked with the sections nothing refers to left out; every function of the ruskod namespace
#    that the product's libraries define must then still be in one of the two.
# Arguments: the reference headers' directory, the source tree, the C++ and the C compiler, then
# the files to look into.
set -uo pipefail
headers=$1 source=$2 cxx=$3 cc=$4
shift 4
status=0

# The names of the functions the oracles' headers declare: a word followed by "(" at the end of
# a declaration's return type.
names=$(sed -n 's/^[A-Za-z_][A-Za-z_0-9:<>, ]*[ &*]\([a-z_][a-z_0-9]*\)(.*/\1/p' "$headers"/*.h | LC_ALL=C sort -u)
if [ "$(printf '%s\n' "$names" | grep -c .)" -lt 4 ]; then
  echo "FAIL: found too few functions in $headers/*.h: $names" >&2
  exit 1
fi
for file in "$@"; do
  defined=$(nm -C --defined-only "$file" 2>/dev/null)
  [ -n "$defined" ] || { echo "FAIL: nm finds no symbols in $file" >&2; status=1; continue; }
  for name in $names; do
    if grep -q "[: ]$name(" <<<"$defined"; then
      echo "FAIL: $file defines $name, an oracle of the tests" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "none of $(printf '%s\n' "$names" | wc -l) oracle functions is in $*"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-unused-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if ! { cmake -S "$source" -B "$scratch" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
         -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_FLAGS=-ffunction-sections \
         -DCMAKE_EXE_LINKER_FLAGS=-Wl,--gc-sections -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--gc-sections \
         -DRUSKOD_BUILD_TESTS=OFF -DRUSKOD_BUILD_BENCH=OFF -DRUSKOD_BUILD_PYTHON=OFF &&
       cmake --build "$scratch" -j4 --target ruskod ruskod_shared; } >"$scratch.log" 2>&1; then
  cat "$scratch.log" >&2
  rm -f "$scratch.log"
  echo "FAIL: the product does not build with a section for each function" >&2
  exit 1
fi
rm -f "$scratch.log"
# The functions of the ruskod namespace (mangled _ZN6ruskod, _ZNK6ruskod for const members)
# that a file defines, by their demangled names, so that the variants of one constructor count
# as one.
functions() {
  nm --defined-only "$@" 2>/dev/null | awk '$2 ~ /^[TtWw]$/ && $3 ~ /^_ZN(K)?6ruskod/ { print $3 }' |
    c++filt | sed 's/ \[clone .*\]$//' | LC_ALL=C sort -u
}
functions "$scratch"/libruskod_{recode,search,detect,run,c}.a >"$scratch/defined"
functions "$scratch/ruskod" "$scratch"/libruskod.so.*.*.* >"$scratch/shipped"
if [ "$(grep -c . "$scratch/defined")" -lt 100 ] || [ "$(grep -c . "$scratch/shipped")" -lt 100 ]; then
  echo "FAIL: too few functions found in the product's libraries or in what is shipped" >&2
  exit 1
fi
# Known, and left to the changes that take them out of the search and the recoding: move
# operations nothing uses, and the question which kernels this processor runs, which only the
# tests of the kernels ask. One that has gone is noted, to be taken off this list.
known=('ruskod::SearchBuffers::SearchBuffers(ruskod::SearchBuffers&&)'
       'ruskod::SearchBuffers::operator=(ruskod::SearchBuffers&&)'
       'ruskod::recode_kernel_available(ruskod::RecodeKernel)')
printf '%s\n' "${known[@]}" | LC_ALL=C sort >"$scratch/known"
LC_ALL=C comm -13 "$scratch/defined" "$scratch/known" | sed 's/^/note: no longer defined, to be taken off the list: /'
LC_ALL=C comm -23 "$scratch/defined" "$scratch/shipped" >"$scratch/unused"
unused=$(LC_ALL=C comm -23 "$scratch/unused" "$scratch/known")
if [ -n "$unused" ]; then
  echo "FAIL: the product defines functions that nothing shipped calls (only tests, or nothing):" >&2
  sed 's/^/  /' <<<"$unused" >&2
  status=1
else
  echo "each of the $(grep -c . "$scratch/defined") functions of the product's libraries is called by what is shipped"
fi
exit $status
