#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, checks what lands there, and
# builds and runs a small C program against the installed library both through
# find_package(ruskod) and through pkg-config (there also compiled as C++).
# Arguments: build-dir source-dir libdir c-compiler cxx-compiler [extra compile and link flags]
set -euo pipefail
build=$1 source=$2 libdir=$3 cc=$4 cxx=$5 flags=${6:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; exit 1; }

for file in bin/ruskod share/man/man1/ruskod.1 share/bash-completion/completions/ruskod \
            include/ruskod/ruskod.h "$libdir/libruskod.a" "$libdir/cmake/ruskod/ruskodConfig.cmake" \
            "$libdir/cmake/ruskod/ruskodConfigVersion.cmake" "$libdir/pkgconfig/ruskod.pc"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for document in README.md LICENSE; do
  if [ -f "$source/$document" ]; then
    cmp -s "$source/$document" "$prefix/share/doc/ruskod/$document" || fail "not installed: share/doc/ruskod/$document"
  fi
done
status=0
"$prefix/bin/ruskod" -w 2>"$scratch/warranty" || status=$?
[ "$status" -eq 0 ] && grep -q 'NO WARRANTY' "$scratch/warranty" || fail "installed ruskod -w: status $status"

# Texts: one sentence of our own in KOI8-R; the same KOI8-R bytes once taken for
# Windows-1251 and converted to CP866; plain ASCII; the sentence in UTF-8; and
# the start of a PNG file. iconv gives the CP866 that the conversion must produce.
sentence='Вчера мы ходили в лес за грибами, и это было очень весело. Привет всем, кто читает эти строки!'
printf '%s\n' "$sentence" | iconv -f UTF-8 -t KOI8-R >"$scratch/koi"
iconv -f CP1251 -t CP866 <"$scratch/koi" >"$scratch/double"
printf '%s\n' "$sentence" | iconv -f UTF-8 -t CP866 >"$scratch/expected"
printf 'Plain ASCII text, nothing to do.\n' >"$scratch/ascii"
printf '%s\n' "$sentence" >"$scratch/utf8"
printf '\211PNG\r\n\032\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\10\2\0\0\0' >"$scratch/png"

# Runs consumer $1 on the texts and checks the chains it prints and the bytes it writes.
check_consumer() {
  local consumer=$1 label=$2 input printed
  while IFS='|' read -r input chain expected; do
    printed=$("$consumer" "$scratch/$input" "$scratch/out") || { fail "$label: $input: consumer failed"; continue; }
    [ "$printed" = "$chain" ] || fail "$label: $input: printed '$printed', expected '$chain'"
    cmp -s "$scratch/out" "$scratch/$expected" || fail "$label: $input: converted bytes differ from $expected"
  done <<'CASES'
koi|chain: koi->alt|expected
double|chain: alt->win koi->alt|expected
expected|no recoding needed|expected
ascii|no Russian text|ascii
utf8|UTF-8 text|utf8
png|binary data|png
CASES
}

# find_package(ruskod) through CMAKE_PREFIX_PATH.
if cmake -S "$source/tests/install/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" \
     -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$scratch/cmake.log" 2>&1 &&
   cmake --build "$scratch/cmake-build" >>"$scratch/cmake.log" 2>&1; then
  check_consumer "$scratch/cmake-build/consumer" find_package
else
  cat "$scratch/cmake.log" >&2
  fail "consumer does not build with find_package(ruskod)"
fi

# pkg-config, looking only at the installed tree.
if ! command -v pkg-config >/dev/null; then
  fail "pkg-config is missing (apt-get install pkgconf)"
else
  export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
  [ "$(realpath "$(pkg-config --variable=includedir ruskod)")" = "$(realpath "$prefix/include")" ] ||
    fail "ruskod.pc does not point into the prefix it was installed to"
  # The same source as C and, for the header's C++ side, as C++.
  for language in c c++; do
    compiler=$cc
    [ "$language" = c++ ] && compiler=$cxx
    # shellcheck disable=SC2046,SC2086
    if "$compiler" $flags -x "$language" "$source/tests/install/consumer/consumer.c" -x none \
         -o "$scratch/consumer-pc" $(pkg-config --cflags --libs ruskod) 2>"$scratch/pc.log"; then
      check_consumer "$scratch/consumer-pc" "pkg-config ($language)"
    else
      cat "$scratch/pc.log" >&2
      fail "consumer does not build as $language with pkg-config"
    fi
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed tree and both consumer builds check out"
