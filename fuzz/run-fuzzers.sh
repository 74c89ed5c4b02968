#!/usr/bin/env bash
# Runs every fuzzer of a -DJOV_FUZZ=ON build for a bounded time, all at once, each starting from
# its kept inputs (tests/data/fuzz/<target>/, left untouched). Fails when any of them finds a crash,
# a leak or a slow input; the input is then left in BUILD/fuzz-crashes/ to be mended and kept.
#   bash fuzz/run-fuzzers.sh BUILD [SECONDS]     (SECONDS per target, default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
seconds=${2:-60}
export JOV_TEST_TMP="$build/test-tmp"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp"
crashes="$build/fuzz-crashes"
rm -rf "$build/fuzz-corpus" "$build/fuzz-logs"
mkdir -p "$crashes" "$build/fuzz-logs"

pids=()
names=()
for program in "$build"/bin/fuzz_*; do
  name=$(basename "$program")
  target=${name#fuzz_}
  mkdir -p "$build/fuzz-corpus/$target"
  # New inputs go into the first folder, so the kept inputs stay as they are.
  tests/support/isolated.sh "$program" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$crashes/$target-" "$build/fuzz-corpus/$target" "tests/data/fuzz/$target" \
    >"$build/fuzz-logs/$target.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
if [ ${#pids[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz_* programs in $build/bin" >&2
  exit 1
fi

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "run-fuzzers: ${names[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/fuzz-logs/${names[$i]#fuzz_}.log" | grep -o '[0-9]*$' || echo '?') runs, no crash"
  else
    failed=1
    echo "run-fuzzers: ${names[$i]} failed; its log:" >&2
    tail -n 60 "$build/fuzz-logs/${names[$i]#fuzz_}.log" >&2
  fi
done
exit $failed
