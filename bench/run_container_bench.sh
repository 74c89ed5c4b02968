#!/usr/bin/env bash
# Saves and opens the benchmark container and does the same with Info-ZIP on the same files,
# printing wall time and peak memory of each run (GNU time). Build first with
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_WITH_DESKTOP=OFF -DJOV_BENCH=ON
#   cmake --build build-bench --target container_bench
# Usage: bench/run_container_bench.sh [build folder] [runs]
set -euo pipefail

build=${1:-build-bench}
runs=${2:-5}
bench="$(cd "$build" && pwd)/bin/container_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs' settings and temp folder stay inside the scratch folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$bench" gen "$work/data"
password=benchpassword

measure() {  # label, command...
  local label=$1
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "$label %e s %M KiB" "$@" 2>&1 >/dev/null | tail -1
  done
}

measure "container save" "$bench" save "$work/data" "$work/out.wfd"
measure "zip -6 save    " sh -c "rm -f '$work/ref.zip'; cd '$work/data' && exec zip -q -6 -P $password '$work/ref.zip' *"
measure "container load " "$bench" load "$work/out.wfd" "$work/loaded"
measure "unzip load     " unzip -q -o -P "$password" "$work/ref.zip" -d "$work/unzipped"
diff -r "$work/data" "$work/loaded" && echo "round trip: identical"
