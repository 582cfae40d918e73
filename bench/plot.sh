#!/usr/bin/env bash
# Draws the figures of docs/performance.md from what bench/batch.sh and bench/compare.sh print:
# the batch of small files and the conversion of a large file as bars beside the peers, and the
# time of a search against its depth, on a log scale, for ruskod and the plain search.
# Usage: bench/plot.sh BATCH_OUTPUT COMPARE_OUTPUT [OUT_DIR]      (OUT_DIR: docs/figures)
# BEFORE_BATCH and BEFORE_COMPARE, outputs of the same scripts for another build, add its ruskod
# to each figure under the name BEFORE_LABEL (default "before").
# Needs gnuplot (Debian: gnuplot-nox).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: bench/plot.sh BATCH_OUTPUT COMPARE_OUTPUT [OUT_DIR]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
batch=$1
compare=$2
out=${3:-$root/docs/figures}
command -v gnuplot >/dev/null || { echo "plot.sh: gnuplot is needed (apt-get install gnuplot-nox)" >&2; exit 1; }
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

before=${BEFORE_LABEL:-before}

# The batch: "LABEL  WALLs  INSTR  RATIO" after the header line; the tool is the label's first word.
batch_rows() {
  awk -v only="${2:-}" -v suffix="${3:-}" '/^command +wall/ {on = 1; next}
       on && NF >= 4 && $(NF - 2) ~ /^[0-9.]+s$/ && (only == "" || $1 ~ only) {
         wall = $(NF - 2); sub(/s$/, "", wall); print "\"" $1 suffix "\"\t" wall "\t" $(NF - 1)}' "$1"
}
batch_rows "$batch" > "$data/batch.dat"
if [ -n "${BEFORE_BATCH:-}" ]; then
  # The build before, beside this one: after the rows up to ruskod's.
  { awk '{print} /^"ruskod/ {exit}' "$data/batch.dat"
    batch_rows "$BEFORE_BATCH" ruskod " $before"
    awk 'seen {print} /^"ruskod/ {seen = 1}' "$data/batch.dat"; } > "$data/batch2.dat"
  mv "$data/batch2.dat" "$data/batch.dat"
fi
files=$(awk '/files of/ {print $1; exit}' "$batch")

# The large file: the rows of its section, label in the first 52 columns, then the seconds;
# each tool under a short name.
mib=$(awk '/^== one [0-9]+ MiB/ {print $3; exit}' "$compare")
conversion_rows() {
awk -v mib="$mib" -v only="${2:-}" -v suffix="${3:-}" '/^== one [0-9]+ MiB/ {on = 1; next} /^==/ {on = 0}
     on && substr($0, 53) ~ /^ *[0-9.]+s/ {label = substr($0, 1, 52); rest = substr($0, 53); split(rest, f, " "); t = f[1]; sub(/s$/, "", t);
         name = label;
         if (label ~ /^cat/) name = "cat";
         else if (label ~ /^dd bs=/) { split(label, d, " "); name = "dd " d[2] }
         else if (label ~ /^ruskod .*-o/) name = "ruskod -o";
         else if (label ~ /in place/) name = "ruskod in place";
         else if (label ~ /^iconv/) name = "iconv";
         if (only == "" || name ~ only) printf "\"%s%s\"\t%.0f\n", name, suffix, mib / t}' "$1"
}
conversion_rows "$compare" > "$data/conversion.dat"
if [ -n "${BEFORE_COMPARE:-}" ]; then
  # Each of ruskod's rows of the build before right after the same row of this one.
  conversion_rows "$BEFORE_COMPARE" "^ruskod" " $before" > "$data/before.dat"
  awk -v suffix=" $before" 'NR == FNR {split($0, f, "\t"); name = f[1]; sub(suffix "\"$", "\"", name); row[name] = $0; next}
       {print} ($1 in row) || (substr($0, 1, index($0, "\t") - 1) in row) {print row[substr($0, 1, index($0, "\t") - 1)]}' \
    "$data/before.dat" "$data/conversion.dat" > "$data/conversion2.dat"
  mv "$data/conversion2.dat" "$data/conversion.dat"
fi

# The depth: "-n D  Ts  plain search: Ts" (or "-" where the plain search was not run), and the
# build before's ruskod when given.
depth_rows() {
  awk '/^== depth/ {on = 1; next} /^==/ {on = 0}
       on && $1 == "-n" {fast = $3; sub(/s$/, "", fast); plain = $NF; sub(/s$/, "", plain);
                         if (plain == "-") plain = "NaN"; print $2 "\t" fast "\t" plain}' "$1"
}
depth_rows "$compare" > "$data/depth.dat"
if [ -n "${BEFORE_COMPARE:-}" ]; then
  depth_rows "$BEFORE_COMPARE" | cut -f2 > "$data/before.col"
  paste "$data/depth.dat" "$data/before.col" > "$data/depth2.dat" && mv "$data/depth2.dat" "$data/depth.dat"
else
  awk '{print $0 "\tNaN"}' "$data/depth.dat" > "$data/depth2.dat" && mv "$data/depth2.dat" "$data/depth.dat"
fi

common="set terminal svg size 760,420 dynamic font 'sans,13' background rgb 'white'
set border 3; set tics nomirror; set grid ytics lc rgb '#dddddd'; set key off"

gnuplot <<EOF
$common
set output '$out/batch.svg'
set title "${files:-10000} small files (200 B to 4 KiB), one process each, one core"
set ylabel 'seconds for the whole batch (log scale)'
set logscale y
set yrange [0.05:*]
set style data histograms
set style fill solid 0.85 border -1
set boxwidth 0.6
plot '$data/batch.dat' using 2:xtic(1) lc rgb '#4477aa', \
     '' using (\$0):(\$2 * 1.15):(sprintf('%.2f s', \$2)) with labels
EOF

gnuplot <<EOF
$common
set terminal svg size 1100,420 dynamic font 'sans,11' background rgb 'white'
set output '$out/conversion.svg'
set title "Converting one ${mib} MiB KOI8-R file (page cache, one core)"
set ylabel 'MiB/s (higher is faster)'
set yrange [0:*]
set style data histograms
set style fill solid 0.85 border -1
set boxwidth 0.6
plot '$data/conversion.dat' using 2:xtic(1) lc rgb '#228833', \
     '' using (\$0):(\$2 + 120):(sprintf('%d', \$2)) with labels
EOF

# The build before's line, only when one is given.
before_depth=""
[ -n "${BEFORE_COMPARE:-}" ] &&
  before_depth="'' using 1:4 with linespoints lw 2 dt 2 pt 6 lc rgb '#88aacc' title 'ruskod $before', "
gnuplot <<EOF
$common
set output '$out/depth.svg'
set title 'Detecting one long text (a full first chunk) at each depth'
set xlabel 'depth (-n): chains of up to this many recodings'
set ylabel 'seconds (log scale)'
set logscale y
set key top left
set xtics 1
plot '$data/depth.dat' using 1:2 with linespoints lw 2 pt 7 lc rgb '#4477aa' title 'ruskod', \
     $before_depth \
     '' using 1:3 with linespoints lw 2 pt 5 lc rgb '#cc6677' title 'the plain search (scores every chain in full)'
EOF
echo "wrote $out/batch.svg, $out/conversion.svg, $out/depth.svg"
