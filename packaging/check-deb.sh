#!/usr/bin/env bash
# Builds the three Debian packages (ruskod, libruskod1, libruskod-dev) with
# CPack and Debian's build flags, checks their dependencies, runs lintian on
# each (any error or warning fails), unpacks all three into a scratch root and
# tries them there: the command, its manual page and completion, and the
# library example built against the packaged library and run. Nothing is
# installed into the system but lintian itself when it is missing (that needs
# root). Not part of the test suite.
# Usage: packaging/check-deb.sh [build-dir]   (default: build-deb; JOBS=n for n build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-deb}
jobs=${JOBS:-$(nproc)}

if ! command -v lintian >/dev/null; then
  [ "$(id -u)" -eq 0 ] || { echo "check-deb: lintian is missing; run as root to install it, or install it" >&2; exit 1; }
  apt-get update -qq
  apt-get install -y -qq lintian >/dev/null
fi
for tool in cmake c++ cc dpkg-deb dpkg-shlibdeps pkg-config iconv man; do
  command -v "$tool" >/dev/null || { echo "check-deb: $tool is missing" >&2; exit 1; }
done

# A fresh tree configured as a Debian package is: prefix /usr (and so the
# multiarch library directory), the hardening flags of dpkg-buildflags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
rm -rf "$build"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DRUSKOD_BUILD_TESTS=OFF -DRUSKOD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
(cd "$build" && cpack -G DEB >"cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }

version=$(sed -n '1s/^ruskod (\([^)]*\)).*/\1/p' packaging/changelog)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

packages=()
for name in ruskod libruskod1 libruskod-dev; do
  deb=$build/${name}_${version}_${arch}.deb
  [ -f "$deb" ] || { echo "check-deb: $deb was not built" >&2; exit 1; }
  packages+=("$deb")
  echo "built $deb"
  dpkg-deb --field "$deb" Package Version Section Depends | sed 's/^/  /'
done
field() { dpkg-deb --field "$build/${1}_${version}_${arch}.deb" "$2"; }
depends_on() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qx "$2"; }
check "libruskod-dev depends on libruskod1 of its own version" depends_on libruskod-dev "libruskod1 (= $version)"
check "libruskod1 depends on the C++ runtime (dpkg-shlibdeps)" depends_on libruskod1 'libstdc++6 (>= [0-9.]*)'
check "ruskod holds its C++ runtime and depends on the C library alone (dpkg-shlibdeps)" depends_on ruskod 'libc6 (>= [0-9.]*)'
no_cxx_runtime() { ! field ruskod Depends | grep -q 'libstdc++'; }
check "ruskod does not depend on the shared C++ runtime" no_cxx_runtime
shlibs_entry() {
  dpkg-deb --ctrl-tarfile "$build/libruskod1_${version}_${arch}.deb" | tar -xO ./shlibs |
    grep -qx "libruskod 1 libruskod1 (>= $version)"
}
check "libruskod1 has a shlibs entry for libruskod.so.1" shlibs_entry
ldconfig_by_trigger() {
  local control
  control=$(dpkg-deb --ctrl-tarfile "$build/libruskod1_${version}_${arch}.deb" | tar -t)
  dpkg-deb --ctrl-tarfile "$build/libruskod1_${version}_${arch}.deb" | tar -xO ./triggers |
    grep -qx 'activate-noawait ldconfig' && ! grep -q 'postinst\|postrm' <<<"$control"
}
check "libruskod1 leaves ldconfig to dpkg's trigger" ldconfig_by_trigger

# lintian's verdict counts overridden tags when it shows them, so the tags it
# overrides (each with its reason) are listed by a second run.
echo "lintian $(lintian --version | sed 's/^Lintian v//'):"
for deb in "${packages[@]}"; do
  status=0
  report=$(lintian --fail-on error,warning --display-info "$deb" 2>/dev/null) || status=$?
  [ -z "$report" ] || printf '%s\n' "$report" | sed 's/^/  /'
  lintian --fail-on none --show-overrides "$deb" 2>/dev/null | grep '^O:' | sed 's/^/  /' || true
  if [ "$status" -eq 0 ]; then
    echo "ok: lintian finds no error or warning in ${deb##*/}"
  else
    fail "lintian finds errors or warnings in ${deb##*/}"
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
for deb in "${packages[@]}"; do dpkg-deb -x "$deb" "$root"; done
echo "unpacked the three packages into $root"
usr=$root/usr
libdir=$usr/lib/$multiarch

sentence='Сегодня мы пишем письмо друзьям, и это очень приятно.'
printf '%s\n' "$sentence" | iconv -f UTF-8 -t KOI8-R >"$scratch/letter"
printf '%s\n' "$sentence" | iconv -f UTF-8 -t CP1251 >"$scratch/win"
printf '%s\n' "$sentence" | iconv -f UTF-8 -t CP866 >"$scratch/expected"

warranty_shown() { "$usr/bin/ruskod" -w 2>"$scratch/warranty" && grep -q 'NO WARRANTY' "$scratch/warranty"; }
man_page_found() { [ "$(man -M "$usr/share/man" -w ruskod)" = "$usr/share/man/man1/ruskod.1.gz" ]; }
completion_loads() { bash -c "source '$usr/share/bash-completion/completions/ruskod' && complete -p ruskod" >/dev/null; }
converts_in_place() {
  cp "$scratch/letter" "$scratch/in-place"
  (cd "$scratch" && "$usr/bin/ruskod" in-place 2>"$scratch/report") &&
    grep -qx 'in-place: the decoding sequence seems to be: koi->alt ' "$scratch/report" &&
    cmp -s "$scratch/in-place" "$scratch/expected"
}
# Runs build $1 of the example on the Windows-1251 text and checks what it prints and writes.
example_runs() {
  local printed
  printed=$(cd "$scratch" && LD_LIBRARY_PATH=$libdir "$1" win win.out) &&
    [ "$printed" = 'win: chain found: win->alt' ] && cmp -s "$scratch/win.out" "$scratch/expected"
}
pkg_config_shared() {
  # shellcheck disable=SC2046
  cc -o "$scratch/example-shared" "$source_dir/examples/library_example.c" \
    $(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs ruskod) &&
    readelf -d "$scratch/example-shared" | grep -q 'NEEDED.*\[libruskod\.so\.1\]' &&
    example_runs "$scratch/example-shared"
}
pkg_config_static() {
  # shellcheck disable=SC2046
  cc -o "$scratch/example-static" "$source_dir/examples/library_example.c" \
    $(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags ruskod) \
    -Wl,-Bstatic $(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --static --libs ruskod) -Wl,-Bdynamic &&
    ! readelf -d "$scratch/example-static" | grep -q 'NEEDED.*libruskod' &&
    example_runs "$scratch/example-static"
}
cmake_package() {
  local target=$1
  cmake -S "$source_dir/tests/install/consumer" -B "$scratch/cmake-$target" -DCMAKE_PREFIX_PATH="$usr" \
    -DRUSKOD_EXAMPLE_TARGET="ruskod::$target" -DRUSKOD_EXAMPLE_SOURCE="$source_dir/examples/library_example.c" \
    >"$scratch/cmake.log" 2>&1 && cmake --build "$scratch/cmake-$target" >>"$scratch/cmake.log" 2>&1 &&
    example_runs "$scratch/cmake-$target/example" || { cat "$scratch/cmake.log" >&2; return 1; }
}
check "ruskod -w prints the warranty, status 0" warranty_shown
check "man finds ruskod(1), compressed" man_page_found
check "bash completion loads" completion_loads
check "ruskod converts a KOI8-R file in place" converts_in_place
check "a C program links libruskod.so.1 by pkg-config alone and runs" pkg_config_shared
check "a C program links libruskod.a by pkg-config --static and runs" pkg_config_static
check "a C project links ruskod::ruskod by find_package and runs" cmake_package ruskod
check "a C project links ruskod::ruskod_static by find_package and runs" cmake_package ruskod_static

[ "$failures" -eq 0 ] || exit 1
echo "the three Debian packages pass lintian, unpack and work"
