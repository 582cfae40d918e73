#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, checks what lands there, and
# builds examples/library_example.c against the installed library in every way
# a user may: as C and as C++, with the shared library and with the archive,
# through pkg-config and through find_package(ruskod); then runs each build.
# Arguments: build-dir source-dir libdir version c-compiler cxx-compiler [extra compile and link flags]
#            [extra link flags]
set -euo pipefail
build=$1 source=$2 libdir=$3 version=$4 cc=$5 cxx=$6 flags=${7:-} link_flags=${8:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
example=$source/examples/library_example.c
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; exit 1; }

for file in bin/ruskod share/man/man1/ruskod.1.gz share/bash-completion/completions/ruskod \
            include/ruskod/ruskod.h include/ruskod/version.h "$libdir/libruskod.a" \
            "$libdir/libruskod.so.$version" "$libdir/cmake/ruskod/ruskodConfig.cmake" \
            "$libdir/cmake/ruskod/ruskodConfigVersion.cmake" "$libdir/pkgconfig/ruskod.pc"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
# The links of a shared library: the SONAME for the loader, the bare name for the linker.
lib=$prefix/$libdir
[ "$(readlink "$lib/libruskod.so.1")" = "libruskod.so.$version" ] || fail "libruskod.so.1 is no link to .so.$version"
[ "$(readlink "$lib/libruskod.so")" = libruskod.so.1 ] || fail "libruskod.so is no link to libruskod.so.1"
readelf -d "$lib/libruskod.so.$version" | grep -q 'Library soname: \[libruskod.so.1\]' || fail "SONAME is not libruskod.so.1"
for document in README.md LICENSE docs/usage.md docs/detection.md docs/library.md; do
  if [ -f "$source/$document" ]; then
    installed=share/doc/ruskod/${document##*/}
    cmp -s "$source/$document" "$prefix/$installed" || fail "not installed: $installed"
  fi
done
# The copyright files and changelogs are the Debian packages' alone.
[ ! -e "$prefix/share/doc/libruskod1" ] || fail "a plain install put in the Debian packages' documents"
gzip -dc "$prefix/share/man/man1/ruskod.1.gz" | cmp -s - "$source/man/ruskod.1" || fail "ruskod.1.gz is not the manual page"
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

# Runs build $1 of the example on the texts and checks the lines it prints, the
# bytes it writes, and whether it loads libruskod.so.1 ($3: shared or static).
check_example() {
  local program=$1 label=$2 kind=$3 input printed
  if [ ! -x "$program" ]; then
    fail "$label: not built"
    return
  fi
  if readelf -d "$program" | grep -q 'NEEDED.*\[libruskod\.so\.1\]'; then
    [ "$kind" = shared ] || fail "$label: loads libruskod.so.1, though linked with the archive"
  else
    [ "$kind" = static ] || fail "$label: does not load libruskod.so.1"
  fi
  while IFS='|' read -r input line expected; do
    printed=$(cd "$scratch" && "$program" "$input" out) || { fail "$label: $input: the example failed"; continue; }
    [ "$printed" = "$input: $line" ] || fail "$label: $input: printed '$printed', expected '$input: $line'"
    cmp -s "$scratch/out" "$scratch/$expected" || fail "$label: $input: converted bytes differ from $expected"
  done <<'CASES'
koi|chain found: koi->alt|expected
double|chain found: alt->win koi->alt|expected
expected|no recoding needed|expected
ascii|no Russian text|ascii
utf8|UTF-8 text|utf8
png|binary data|png
CASES
}

# find_package(ruskod) through CMAKE_PREFIX_PATH: a project in C alone, then
# one in C++. The shared builds find the library by the run path CMake gives them.
for language in C CXX; do
  for target in ruskod ruskod_static; do
    kind=shared
    [ "$target" = ruskod_static ] && kind=static
    dir=$scratch/cmake-$language-$kind
    if cmake -S "$source/tests/install/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
         -DRUSKOD_EXAMPLE_LANGUAGE="$language" -DRUSKOD_EXAMPLE_TARGET="ruskod::$target" \
         -DRUSKOD_EXAMPLE_SOURCE="$example" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
         -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags $link_flags" \
         >"$dir.log" 2>&1 && cmake --build "$dir" >>"$dir.log" 2>&1; then
      check_example "$dir/example" "find_package, $language, ruskod::$target" "$kind"
    else
      cat "$dir.log" >&2
      fail "the example does not build as $language with find_package and ruskod::$target"
    fi
  done
done

# pkg-config, looking only at the installed tree: the commands docs/library.md gives.
if ! command -v pkg-config >/dev/null; then
  fail "pkg-config is missing (apt-get install pkgconf)"
else
  export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
  [ "$(realpath "$(pkg-config --variable=includedir ruskod)")" = "$(realpath "$prefix/include")" ] ||
    fail "ruskod.pc does not point into the prefix it was installed to"
  [ "$(pkg-config --modversion ruskod)" = "$version" ] || fail "pkg-config --modversion is not $version"
  for language in c c++; do
    compiler=$cc
    [ "$language" = c++ ] && compiler=$cxx
    # shellcheck disable=SC2046,SC2086
    if "$compiler" $flags -Wall -Wextra -Wpedantic -Werror -x "$language" "$example" -x none \
         -o "$scratch/pc-$language-shared" $(pkg-config --cflags --libs ruskod) $link_flags 2>"$scratch/pc.log"; then
      LD_LIBRARY_PATH=$prefix/$libdir check_example "$scratch/pc-$language-shared" "pkg-config, $language, shared" shared
    else
      cat "$scratch/pc.log" >&2
      fail "the example does not build as $language with pkg-config --libs"
    fi
    # shellcheck disable=SC2046,SC2086
    if "$compiler" $flags -Wall -Wextra -Wpedantic -Werror -x "$language" "$example" -x none \
         -o "$scratch/pc-$language-static" $(pkg-config --cflags ruskod) \
         -Wl,-Bstatic $(pkg-config --static --libs ruskod) -Wl,-Bdynamic $link_flags 2>"$scratch/pc.log"; then
      check_example "$scratch/pc-$language-static" "pkg-config, $language, static" static
    else
      cat "$scratch/pc.log" >&2
      fail "the example does not build as $language with pkg-config --static --libs"
    fi
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed tree and the eight builds of the example check out"
