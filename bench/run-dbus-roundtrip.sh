#!/usr/bin/env bash
# Builds the benchmarks, registers the stand-in engine and the server in private folders on a
# private session bus, and times GetServerVersion against the bus's Peer.Ping of the same server.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_BENCH=ON -DJOV_WITH_DESKTOP=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target bench_dbus_roundtrip Quillon regsvr brumkor
export JOV_TEST_TMP="$PWD/build-bench/tmp"
exec tests/support/isolated.sh bash -c '
  build-bench/bin/regsvr build-bench/lib/libbrumkor.so &&
  build-bench/bin/Quillon /REGSERVER &&
  exec dbus-run-session -- build-bench/bin/bench_dbus_roundtrip "$@"' bench "$@"
