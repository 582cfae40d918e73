#!/usr/bin/env bash
# Two builds of the command give the same answers: on a few hundred generated files of every kind
# (Russian texts in the four code pages, converted wrongly once or twice, short lines, Windows-1251
# typography, UTF-8, Latin text, binary data, NULs, files of several blocks), at each depth, the
# -v output and status of `-o -`, the bytes it writes, and the bytes, messages and status of an
# in-place run over a copy of the files. Prints one line a depth and the first differences.
# A depth above TRACED_UP_TO (unset: every depth) is compared without -v, whose trace of a deep
# search runs to millions of lines: the report lines, statuses and bytes alone.
# Usage: bench/same_answers.sh BEFORE_BINARY AFTER_BINARY [COUNT] [DEPTHS]   (default 300, "1 2 3 4")
set -euo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
count=${3:-300}
depths=${4:-1 2 3 4}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ruskod-same-XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$root/tests/data" "$work/files" "$count" <<'PY'
import os, random, sys
data, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(out)
rng = random.Random(2027)
# Russian text of the repository, as Unicode.
texts = [open(os.path.join(data, name), encoding="utf-8").read()
         for name in sorted(os.listdir(data)) if name.endswith(".txt")]
texts.append("«Газпром» сообщил — в пятницу… „Слово“ и № 5; в\u00a0доме у\u00a0реки.\n" * 40)
pages = ["cp866", "koi8_r", "cp1251", "iso8859_5"]
latin = ("Le café du coin ouvre à sept heures; les élèves y révisent leurs leçons. "
         "Die Brücke über den Fluß wird im März geöffnet. ¿Dónde está la estación? ") * 30

def piece(text):
    length = rng.choice([8, 40, 200, 1000, 5000, 30000, 140000, 300000])
    start = rng.randrange(max(1, len(text) - 1))
    s = (text * (1 + length // max(1, len(text))))[start:start + length]
    return s

def wrong(data, steps):
    # Read in one page and written in another: the damage a wrong conversion does.
    for _ in range(steps):
        a, b = rng.sample(pages, 2)
        data = data.decode(a, errors="replace").encode(b, errors="replace")
    return data

for i in range(count):
    kind = rng.randrange(10)
    text = piece(rng.choice(texts))
    if kind <= 3:
        data = text.encode(rng.choice(pages), errors="replace")
    elif kind <= 5:
        data = wrong(text.encode(rng.choice(pages), errors="replace"), rng.choice([1, 2]))
    elif kind == 6:
        data = text.encode("utf-8")
    elif kind == 7:
        data = piece(latin).encode(rng.choice(["cp1252", "latin-1"]))
    elif kind == 8:
        data = bytes(rng.randrange(256) for _ in range(rng.choice([10, 600, 5000])))
    else:
        data = text.encode(rng.choice(pages), errors="replace")
        at = rng.randrange(len(data) + 1)
        data = data[:at] + b"\0" + data[at:]
    open(os.path.join(out, "f%04d.txt" % i), "wb").write(data)
PY

differences=0
for depth in $depths; do
  different=0
  verbose=-v
  what="-v output"
  if [ -n "${TRACED_UP_TO:-}" ] && [ "$depth" -gt "$TRACED_UP_TO" ]; then
    verbose=
    what="report lines"
  fi
  for build in before after; do
    binary=${!build}
    mkdir -p "$work/$build-$depth"
    for f in "$work"/files/*; do
      name=$(basename "$f")
      status=0
      (cd "$work/files" && "$binary" $verbose -n "$depth" -o - "$name") >"$work/$build-$depth/$name.out" \
        2>"$work/$build-$depth/$name.err" || status=$?
      echo "$status" >"$work/$build-$depth/$name.status"
    done
    rm -rf "$work/$build-$depth-place" && cp -r "$work/files" "$work/$build-$depth-place"
    status=0
    (cd "$work/$build-$depth-place" && "$binary" -n "$depth" -- *) >/dev/null 2>"$work/$build-$depth.place-err" || status=$?
    echo "$status" >"$work/$build-$depth.place-status"
  done
  if ! diff -rq "$work/before-$depth" "$work/after-$depth" >"$work/diff" 2>&1; then different=1; fi
  if ! diff -rq "$work/before-$depth-place" "$work/after-$depth-place" >>"$work/diff" 2>&1; then different=1; fi
  for f in place-err place-status; do
    cmp -s "$work/before-$depth.$f" "$work/after-$depth.$f" || { echo "in-place $f differ" >>"$work/diff"; different=1; }
  done
  files=$(ls "$work/files" | wc -l)
  if [ "$different" -eq 0 ]; then
    echo "depth $depth: $files files: $what, statuses, -o bytes and in-place bytes the same"
  else
    echo "depth $depth: DIFFERENT"
    head -20 "$work/diff"
    differences=1
  fi
done
exit "$differences"
