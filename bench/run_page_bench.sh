#!/usr/bin/env bash
# The node page of projects of 1,000 and 10,000 nodes against the same libxslt work in one process
# and against xsltproc, on the same XML, style sheet and parameters. Build first with
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_WITH_DESKTOP=OFF -DJOV_BENCH=ON
#   cmake --build build-bench --target page_bench brumkor
# With counts of open projects (as "1,300,1000") each page is measured again with the server holding
# that many projects open, against the same floor and xsltproc at each count.
# Usage: bench/run_page_bench.sh [build folder] [runs] [node counts] [open projects, ...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
runs=${2:-20}
nodes=${3:-1000 10000}
open=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's settings and temp folder stay inside the scratch folder.
export HOME="$work/home" JOV_TEST_HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

for n in $nodes; do
  "$build/bin/page_bench" "$(find "$build" -name 'libbrumkor.so' | head -1)" "$here/../data/bin" "$n" "$runs" "$open"
done
