#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given time with the given
# number of workers, then prints, per target: runs, runs per second (all
# workers, and one), coverage (cov: edges, ft: features) and findings.
#
# Usage: fuzz/run.sh [seconds per target, default 60] [workers per target, default 1]
#                    [build directory, default build-fuzz] [target...]
# The targets: command_line detect detect_full search library utf8 resume utf8_search (all by default).
#
# Each target's workers share one corpus, fuzz/corpus-run/<target>/ (not
# committed), seeded from fuzz/corpus/<target>/; each worker's log goes to
# fuzz/corpus-run/<target>-<n>.log, and any input that crashes, leaks, hangs
# or breaks a target's check to fuzz/corpus-run/<target>-crash-... (or leak-,
# timeout-, oom-). Any finding prints the end of its log and makes the script
# fail.
#
# AddressSanitizer keeps freed memory from reuse in a quarantine of 16 MB
# instead of 256 MB: one input frees far less than that, so a use after free
# within an input is still caught, and fresh pages for every allocation would
# cost more than the rest of most runs. It records 5 frames of the stack of
# each allocation instead of 30. Set ASAN_OPTIONS to choose otherwise (to see
# whole stacks, run the target on the finding's input without them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
workers=${2:-1}
build=${3:-$root/build-fuzz}
shift $(($# < 3 ? $# : 3))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_line detect detect_full search library utf8 resume utf8_search)
work=$root/fuzz/corpus-run

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DRUSKOD_SANITIZE=ON -DRUSKOD_FUZZ=ON \
    -DRUSKOD_BUILD_TESTS=OFF -DRUSKOD_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"${RUSKOD_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Each target's options: the longest input (a whole chunk where the target
# takes one, and the seeds of that length), the dictionary, and the time one
# input may take (a whole chunk at depth 2 takes a few milliseconds here).
declare -A options=(
  [command_line]="-max_len=4096 -dict=$root/fuzz/command_line.dict"
  [detect]="-max_len=25001"
  [detect_full]="-max_len=4096"
  [search]="-max_len=25002"
  [library]="-max_len=25008"
  [utf8]="-max_len=25010"
  [resume]="-max_len=256"
  [utf8_search]="-max_len=1025"
)

mkdir -p "$work"
failed=0
summary=()
for target in "${targets[@]}"; do
  corpus=$work/$target
  mkdir -p "$corpus"
  before=$(find "$work" -maxdepth 1 -name "$target-*-*" ! -name '*.log' | wc -l)
  pids=()
  for ((n = 1; n <= workers; n++)); do
    # shellcheck disable=SC2086
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -artifact_prefix="$work/$target-" ${options[$target]} "$corpus" "$root/fuzz/corpus/$target" \
      >"$work/$target-$n.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done

  runs=0
  cov=0
  ft=0
  for ((n = 1; n <= workers; n++)); do
    log=$work/$target-$n.log
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    runs=$((runs + ${executed:-0}))
    last=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -n 1 || true)
    c=$(echo "$last" | awk '{print $2}')
    f=$(echo "$last" | awk '{print $4}')
    [ "${c:-0}" -gt "$cov" ] && cov=$c
    [ "${f:-0}" -gt "$ft" ] && ft=$f
  done
  after=$(find "$work" -maxdepth 1 -name "$target-*-*" ! -name '*.log' | wc -l)
  findings=$((after - before))
  rate=$((runs / seconds))
  line=$(printf '%-12s %12d runs  %8d runs/s (%d a worker)  cov: %d ft: %d  findings: %d' \
    "$target" "$runs" "$rate" "$((rate / workers))" "$cov" "$ft" "$findings")
  echo "$line"
  summary+=("$line")
  if [ "$status" -ne 0 ] || [ "$findings" -gt 0 ]; then
    failed=1
    for ((n = 1; n <= workers; n++)); do
      if grep -qE '^==[0-9]+==ERROR|^SUMMARY|deadly signal|Test unit written' "$work/$target-$n.log"; then
        echo "fuzz_$target FAILED; the end of $work/$target-$n.log:"
        tail -n 60 "$work/$target-$n.log"
      fi
    done
  fi
done
echo "fuzz/run.sh $seconds s, $workers worker(s) a target:"
printf '  %s\n' "${summary[@]}"
exit "$failed"
