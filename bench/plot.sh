#!/usr/bin/env bash
# Draws the figures of docs/performance.md from what bench/batch.sh and bench/compare.sh print:
# the batch of small files and the conversion of a large file as bars beside the peers, and the
# time of a search against its depth, on a log scale, for ruskod and the plain search.
# Usage: bench/plot.sh BATCH_OUTPUT COMPARE_OUTPUT [OUT_DIR]      (OUT_DIR: docs/figures)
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

# The batch: "LABEL  WALLs  INSTR  RATIO" after the header line; the tool is the label's first word.
awk '/^command +wall/ {on = 1; next}
     on && NF >= 4 && $(NF - 2) ~ /^[0-9.]+s$/ {wall = $(NF - 2); sub(/s$/, "", wall); print $1 "\t" wall "\t" $(NF - 1)}' "$batch" \
  > "$data/batch.dat"
files=$(awk '/files of/ {print $1; exit}' "$batch")

# The large file: the rows of its section, label in the first 52 columns, then the seconds;
# each tool under a short name.
mib=$(awk '/^== one [0-9]+ MiB/ {print $3; exit}' "$compare")
awk -v mib="$mib" '/^== one [0-9]+ MiB/ {on = 1; next} /^==/ {on = 0}
     on && substr($0, 53) ~ /^ *[0-9.]+s/ {label = substr($0, 1, 52); rest = substr($0, 53); split(rest, f, " "); t = f[1]; sub(/s$/, "", t);
         name = label;
         if (label ~ /^cat/) name = "cat";
         else if (label ~ /^dd bs=/) { split(label, d, " "); name = "dd " d[2] }
         else if (label ~ /^ruskod .*-o/) name = "ruskod -o";
         else if (label ~ /in place/) name = "ruskod in place";
         else if (label ~ /^iconv/) name = "iconv";
         printf "\"%s\"\t%.0f\n", name, mib / t}' "$compare" > "$data/conversion.dat"

# The depth: "-n D  Ts  plain search: Ts" (or "-" where the plain search was not run).
awk '/^== depth/ {on = 1; next} /^==/ {on = 0}
     on && $1 == "-n" {fast = $3; sub(/s$/, "", fast); plain = $NF; sub(/s$/, "", plain);
                       if (plain == "-") plain = "NaN"; print $2 "\t" fast "\t" plain}' "$compare" \
  > "$data/depth.dat"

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

gnuplot <<EOF
$common
set output '$out/depth.svg'
set title 'Detecting one long text (a full first chunk) at each depth'
set xlabel 'depth (-n): chains of up to this many recodings'
set ylabel 'seconds (log scale)'
set logscale y
set key bottom right
set xtics 1
plot '$data/depth.dat' using 1:2 with linespoints lw 2 pt 7 lc rgb '#4477aa' title 'ruskod', \
     '' using 1:3 with linespoints lw 2 pt 5 lc rgb '#cc6677' title 'the plain search (scores every chain in full)'
EOF
echo "wrote $out/batch.svg, $out/conversion.svg, $out/depth.svg"
