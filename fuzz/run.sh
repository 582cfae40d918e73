#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds.
# Usage: fuzz/run.sh [seconds per target, default 60] [build directory, default build-fuzz]
# The corpus each run grows, the logs and any crashing input go to
# fuzz/corpus-run/ (not committed); fuzz/corpus/ holds the seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
work=$root/fuzz/corpus-run

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DRUSKOD_SANITIZE=ON -DRUSKOD_FUZZ=ON \
    -DRUSKOD_BUILD_TESTS=OFF -DRUSKOD_BUILD_BENCH=OFF >/dev/null
fi
targets=(command_line detect search)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Each target's options: the longest input, and the time one input may take.
# The command line runs the whole program on files of up to 30000 bytes and
# three chunks; detection at depth 3 on a full sample takes a few hundred
# milliseconds under the sanitizers.
declare -A options=(
  [command_line]="-max_len=1024 -timeout=20"
  [detect]="-max_len=25001 -timeout=20"
  [search]="-max_len=8192 -timeout=20"
)

mkdir -p "$work"
failed=0
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  log=$work/$target.log
  # -close_fd_mask=3 discards what the program writes to its standard streams;
  # sanitizer and fuzzer reports still reach the log.
  # shellcheck disable=SC2086
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
      -artifact_prefix="$work/$target-" ${options[$target]} "$work/$target" "$root/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    echo "fuzz_$target FAILED; the end of $log:"
    tail -n 60 "$log"
    failed=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  units=$(find "$work/$target" -type f | wc -l)
  echo "fuzz_$target: ${executions:-?} executions in ${seconds} s, coverage ${coverage:-?} edges, corpus $units inputs"
done
exit "$failed"
