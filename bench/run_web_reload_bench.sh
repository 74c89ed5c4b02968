#!/usr/bin/env bash
# A change in the workflow page until the view shows it, in the program's HTML view with the real
# server: refreshed in place (the new page carried into the shown document) against today's reload
# (the page fetched and navigated to), in interleaved pairs, for the demo project and projects of
# 1,000 and 3,000 nodes. Build first with
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_BENCH=ON
#   cmake --build build-bench --target web_reload_bench
# Usage: bench/run_web_reload_bench.sh [build folder] [runs]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
runs=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings, temp files, the bus and the display are the run's own.
export HOME="$work/home" JOV_TEST_HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_DIRS="$work/sysconfig" \
  TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$XDG_DATA_HOME/dbus-1/services" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
# The web engine's sandbox does not run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  "$build/bin/web_reload_bench" "$build/bin" "$here/../data" "$runs"
