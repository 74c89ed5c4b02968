#!/usr/bin/env bash
# The node page of a 1,000-node project against xsltproc on the same XML and style sheet. Build first with
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_WITH_DESKTOP=OFF -DJOV_BENCH=ON
#   cmake --build build-bench --target page_bench brumkor
# Usage: bench/run_page_bench.sh [build folder] [runs]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
runs=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's settings and temp folder stay inside the scratch folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$build/bin/page_bench" "$(find "$build" -name 'libbrumkor.so' | head -1)" "$here/../data/bin" "$runs"
