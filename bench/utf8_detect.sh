#!/usr/bin/env bash
# Instructions of one detection of a first chunk (callgrind, which does not drift with the
# machine's load): a single-byte text as the command detects it and through UTF-8 as -u does,
# beside the same text in UTF-8, correct and garbled (UTF-8 read as Windows-1251; Windows-1251
# read as Windows-1252), through UTF-8, at depths 2 and 3. The text is bench/data's KOI8-R diary
# (25,000 bytes); each count is the difference of 11 detections and 1, divided by 10, so that the
# probe's start is left out.
# Usage: bench/utf8_detect.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
probe="$build/bench/ruskod_utf8_detect_probe"
[ -x "$probe" ] || { echo "build first: $probe is missing" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-utf8-detect-XXXXXX")
trap 'rm -rf "$work"' EXIT

koi="$root/bench/data/diary.koi8-r.txt"
python3 - "$koi" "$work" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().decode("koi8_r")
out = sys.argv[2]
open(out + "/utf8.txt", "wb").write(text.encode("utf-8"))
# Read as Windows-1251 by a program that takes its undefined 98 for U+0098, as browsers do.
as_win = "".join(chr(0x98) if b == 0x98 else bytes([b]).decode("cp1251") for b in text.encode("utf-8"))
open(out + "/read-as-win.txt", "wb").write(as_win.encode("utf-8"))
win = text.encode("cp1251", errors="replace")
open(out + "/win-read-as-lat.txt", "wb").write(
    "".join(chr(b) if 0x80 <= b <= 0x9F and b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252")
            for b in win).encode("utf-8"))
PY

count() {
  local out total
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$probe" "$@" >/dev/null 2>&1
  total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  rm -f "$out"
  echo "$total"
}
per_detection() { echo $(( ($(count "$1" "$2" "$3" 11) - $(count "$1" "$2" "$3" 1)) / 10 )); }

echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), kernel $(uname -r)"
printf '%-48s %-22s %14s %14s\n' "text (first 25,000 bytes or fewer)" "detection" "depth 2" "depth 3"
row() {
  local name=$1 mode=$2 file=$3 label=$4
  printf '%-48s %-22s %14s %14s\n' "$name" "$label" "$(per_detection "$mode" 2 "$file")" \
    "$(per_detection "$mode" 3 "$file")"
}
row "KOI8-R" single "$koi" "as without -u"
row "KOI8-R" utf8 "$koi" "through UTF-8 (-u)"
row "the same in UTF-8, correct" utf8 "$work/utf8.txt" "through UTF-8 (-u)"
row "UTF-8 read as Windows-1251 (utf8->win)" utf8 "$work/read-as-win.txt" "through UTF-8 (-u)"
row "Windows-1251 read as Windows-1252" utf8 "$work/win-read-as-lat.txt" "through UTF-8 (-u)"
