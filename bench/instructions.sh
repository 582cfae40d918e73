#!/usr/bin/env bash
# Instruction counts per candidate of the fast and the plain search (callgrind),
# which do not drift with the machine's load, on the generated sample and, for
# the fast search, on a real text (bench_sample.h). Usage: bench/instructions.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
probe="$build/bench/ruskod_search_probe"
[ -x "$probe" ] || { echo "build first: $probe is missing" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

# Instructions of one run of the probe: fast or plain, the depth, and `real` for the real text.
count() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$probe" "$@" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
  rm -f "$out"
}

candidates() { local t=0 n=12; for ((j = 1; j <= $1; j++)); do t=$((t + n)); n=$((n * 11)); done; echo $t; }

# The probe's start-up (building the sample) is counted at depth 1 and taken off.
lscpu | grep 'Model name' | sed 's/  */ /g'
base_fast=$(count fast 1)
base_real=$(count fast 1 real)
base_plain=$(count plain 1)
printf '%-6s %12s %18s %18s %8s %18s\n' depth candidates "fast instr/cand" "plain instr/cand" ratio "fast, real text"
for depth in 2 3 4 5 6; do
  c=$(candidates "$depth")
  f=$(( ($(count fast "$depth") - base_fast) / (c - 12) ))
  real=$(( ($(count fast "$depth" real) - base_real) / (c - 12) ))
  if [ "$depth" -le 3 ]; then
    p=$(( ($(count plain "$depth") - base_plain) / (c - 12) ))
    printf '%-6s %12s %18s %18s %8s %18s\n' "$depth" "$c" "$f" "$p" "$((p / f))x" "$real"
  else
    printf '%-6s %12s %18s %18s %8s %18s\n' "$depth" "$c" "$f" "-" "-" "$real"
  fi
done
