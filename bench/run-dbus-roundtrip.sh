#!/usr/bin/env bash
# Builds the benchmarks, registers the stand-in engine and the server in private folders on a
# private session bus, and times GetServerVersion against the bus's Peer.Ping of the same server,
# interleaved, from 1 and from 4 clients at once.   Usage: bench/run-dbus-roundtrip.sh [rounds] [calls]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_BENCH=ON -DJOV_WITH_DESKTOP=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target bench_dbus_roundtrip Quillon regsvr brumkor
export JOV_TEST_TMP="$PWD/build-bench/tmp"
exec tests/support/isolated.sh bash -c '
  build-bench/bin/regsvr build-bench/lib/libbrumkor.so &&
  build-bench/bin/Quillon /REGSERVER &&
  exec dbus-run-session -- bash -c "build-bench/bin/bench_dbus_roundtrip 1 \$0 \$1 && build-bench/bin/bench_dbus_roundtrip 4 \$0 \$1" "${1:-20}" "${2:-200}"' bench "$@"
