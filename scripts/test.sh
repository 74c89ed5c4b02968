#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmarks too, without running them) and runs
# every test suite. Then builds the library suites again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them.
#   JOV_WERROR=ON          warnings are errors (also when CI=true)
#   JOV_SKIP_SANITIZERS=1  leaves out the sanitizer build
set -euo pipefail
trap 'echo "test.sh: failed with status $? at line $LINENO" >&2' ERR
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
werror=${JOV_WERROR:-OFF}
[ "${CI:-}" = "true" ] && werror=ON

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOV_WERROR="$werror" -DJOV_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error

if [ "${JOV_SKIP_SANITIZERS:-}" = "1" ]; then
  exit 0
fi

# Library suites only: the web view does not run under the sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJOV_WITH_DESKTOP=OFF \
  -DJOV_SANITIZE=address,undefined -DJOV_WERROR="$werror" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp" \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error

