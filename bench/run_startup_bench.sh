#!/usr/bin/env bash
# Builds the server, the stand-in engine and the start-up benchmark, registers the server and the
# minimal service on a private session bus in private folders, and times the first answered call
# of each after the bus starts it. FILES unrelated files in the programs' temp folder (default none)
# stand for a temp folder that other programs share.   Usage: bench/run_startup_bench.sh [runs] [files]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_BENCH=ON -DJOV_WITH_DESKTOP=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target startup_bench minimal_service Quillon regsvr brumkor
export JOV_TEST_TMP="$PWD/build-bench/tmp"
runs=${1:-10}
files=${2:-0}
exec tests/support/isolated.sh bash -c '
  temp="$JOV_TEST_HOME/.cache/tessdal-lexfors/temp" && mkdir -p -m 700 "$temp" &&
  (cd "$temp" && seq -f "other%.0f.dat" 1 "$1" | xargs -r touch) &&
  build-bench/bin/regsvr build-bench/lib/libbrumkor.so &&
  build-bench/bin/Quillon /REGSERVER &&
  printf "[D-BUS Service]\nName=se.tessdallexfors.BenchMinimal\nExec=%s\n" "$PWD/build-bench/bin/minimal_service" \
    > "$XDG_DATA_HOME/dbus-1/services/se.tessdallexfors.BenchMinimal.service" &&
  exec dbus-run-session -- build-bench/bin/startup_bench "$0"' "$runs" "$files"
