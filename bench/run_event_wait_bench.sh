#!/usr/bin/env bash
# The server's events, one server build against another, in interleaved pairs: a page command click
# with 1, 10 and 30 sinks that answer at once (ms per click), and the calls a second the server
# serves to another program while a click waits for a slow sink. Each run starts the named build's
# Quillon on a private bus with private folders; the client is this tree's bench_event_waits.
#   Usage: bench/run_event_wait_bench.sh OLD_BUILD NEW_BUILD [rounds] [clicks per size]
# Each build folder needs its server and engine (cmake --build DIR --target Quillon regsvr brumkor);
# this tree's build needs bench_event_waits (configure with -DJOV_BENCH=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
rounds=${3:-7}
clicks=${4:-20}
client="$PWD/build/bin/bench_event_waits"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
export JOV_TEST_TMP="$PWD/build/tmp-bench"
for ((r = 1; r <= rounds; r++)); do
  for pair in "old:$old" "new:$new"; do
    label=${pair%%:*}
    build=${pair#*:}
    tests/support/isolated.sh bash -c '"$1/bin/regsvr" "$1/lib/libbrumkor.so" >/dev/null &&
      "$1/bin/Quillon" /REGSERVER >/dev/null &&
      dbus-run-session -- "$2" "$3" 2>/dev/null' run "$build" "$client" "$clicks" |
      sed "s/^/$label /" >>"$results"
  done
done
python3 - "$results" <<'PY'
import sys, statistics
rows = {}
for line in open(sys.argv[1]):
    build, name, value = line.split()
    rows.setdefault(name, {}).setdefault(build, []).append(float(value))
print(f"{'measure':38} {'old min/median/max':>28} {'new min/median/max':>28}")
for name, builds in rows.items():
    cells = []
    for b in ("old", "new"):
        v = sorted(builds.get(b, [0]))
        cells.append(f"{v[0]:.2f}/{statistics.median(v):.2f}/{v[-1]:.2f}")
    print(f"{name:38} {cells[0]:>28} {cells[1]:>28}")
PY
