#!/usr/bin/env bash
# Builds the Debian package with CPack, installs it with dpkg, tries the
# installed command, manual page, completion and library, and removes the
# package again. Needs root; not part of the test suite.
# Usage: packaging/check-deb.sh [build-dir]   (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-deb}

[ "$(id -u)" -eq 0 ] || { echo "check-deb: run as root (dpkg -i)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' ruskod 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-deb: a ruskod package is installed already; remove it first (dpkg -r ruskod)" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUSKOD_BUILD_TESTS=OFF -DRUSKOD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/ruskod_*.deb)
echo "built $package"
dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Depends\|Installed-Size\):/  \1:/p'

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-deb-XXXXXX")
cleanup() {
  dpkg -r ruskod >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
dpkg -i "$package" >/dev/null
echo "installed: $(dpkg-query -W -f='${Package} ${Version} ${Status}' ruskod)"

failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}
warranty_shown() { ruskod -w 2>"$scratch/warranty" && grep -q 'NO WARRANTY' "$scratch/warranty"; }
man_page_found() { [ "$(man -w ruskod)" = /usr/share/man/man1/ruskod.1 ]; }
completion_loads() { bash -c 'source /usr/share/bash-completion/completions/ruskod && complete -p ruskod' >/dev/null; }
converts_in_place() {
  printf 'Сегодня мы пишем письмо друзьям, и это очень приятно.\n' | iconv -f UTF-8 -t KOI8-R >"$scratch/letter"
  printf 'Сегодня мы пишем письмо друзьям, и это очень приятно.\n' | iconv -f UTF-8 -t CP866 >"$scratch/expected"
  (cd "$scratch" && ruskod letter 2>"$scratch/report") &&
    grep -qx 'letter: the decoding sequence seems to be: koi->alt ' "$scratch/report" &&
    cmp -s "$scratch/letter" "$scratch/expected"
}
library_links() {
  # shellcheck disable=SC2046
  cc -o "$scratch/consumer" "$source_dir/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs ruskod) &&
    printf 'Сегодня мы пишем письмо друзьям, и это очень приятно.\n' | iconv -f UTF-8 -t CP1251 >"$scratch/win" &&
    [ "$("$scratch/consumer" "$scratch/win" "$scratch/win.out")" = 'chain: win->alt' ] &&
    cmp -s "$scratch/win.out" "$scratch/expected"
}
check "ruskod -w prints the warranty, status 0" warranty_shown
check "man finds ruskod(1)" man_page_found
check "bash completion loads" completion_loads
check "ruskod converts a KOI8-R file in place" converts_in_place
check "a C program links the library through pkg-config" library_links

dpkg -r ruskod >/dev/null
if [ -e /usr/bin/ruskod ] || dpkg-query -W -f='${Status}' ruskod 2>/dev/null | grep -q 'install ok installed'; then
  echo "FAIL: ruskod still installed after dpkg -r" >&2
  failures=$((failures + 1))
else
  echo "removed: /usr/bin/ruskod is gone"
fi
[ "$failures" -eq 0 ] || exit 1
echo "the Debian package installs, works and removes cleanly"
