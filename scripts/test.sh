#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmarks too, without running them) and runs
# every test suite. Then builds the suites again with AddressSanitizer and UndefinedBehaviorSanitizer
# (all but the web view's) and runs them, and, where clang is installed, runs each fuzzer for a
# bounded time.
#   JOBS=N                 builds and runs tests with N jobs (default: one per processor), as
#                          scripts/run.sh builds
#   JOV_WERROR=ON          warnings are errors (also when CI=true)
#   JOV_LINE_TABLES=ON     debug information as line tables only (faster builds; CI)
#   JOV_SKIP_SANITIZERS=1  leaves out the sanitizer builds and the fuzzers
#   JOV_FUZZ_SECONDS=n     how long each fuzzer runs (default 60; 0 leaves them out)
set -euo pipefail
trap 'echo "test.sh: failed with status $? at line $LINENO" >&2' ERR
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0)
    echo "test.sh: JOBS must be a number of build jobs above 0, not \"$jobs\"." >&2
    exit 1
    ;;
esac
bash scripts/install-deps.sh
werror=${JOV_WERROR:-OFF}
[ "${CI:-}" = "true" ] && werror=ON
fuzz_seconds=${JOV_FUZZ_SECONDS:-60}
lines=${JOV_LINE_TABLES:-OFF}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOV_WERROR="$werror" -DJOV_LINE_TABLES="$lines" -DJOV_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error

if [ "${JOV_SKIP_SANITIZERS:-}" = "1" ]; then
  exit 0
fi

# The web view does not run under the sanitizers; everything else does.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJOV_WITH_WEBVIEW=OFF \
  -DJOV_SANITIZE=address,undefined -DJOV_WERROR="$werror" -DJOV_LINE_TABLES="$lines" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp" \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error

if [ "$fuzz_seconds" = "0" ]; then
  exit 0
fi
if ! command -v clang++ >/dev/null; then
  echo "test.sh: no clang++; the fuzzers are not run" >&2
  exit 0
fi
# Only the libraries the fuzzers drive; the sanitizers catch what the fuzzers provoke.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOV_WITH_DESKTOP=OFF \
  -DJOV_FUZZ=ON -DJOV_SANITIZE=address,undefined -DJOV_LINE_TABLES="$lines" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
bash fuzz/run-fuzzers.sh build-fuzz "$fuzz_seconds"
