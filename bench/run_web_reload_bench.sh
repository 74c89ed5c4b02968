#!/usr/bin/env bash
# A change in the workflow page until the view shows it, in the program's HTML view with the real
# server: refreshed in place (the new page carried into the shown document) against today's reload
# (the page fetched and navigated to), in interleaved pairs, for the demo project and projects of
# 1,000 and 3,000 nodes. Build first with
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_BENCH=ON
#   cmake --build build-bench --target web_reload_bench
# Given a second build folder (the same benchmark built on an older tree), it times instead a
# person's click on the 1,000-node page while another program ticks a box of it every 100 ms (or
# every tick-ms), from the click on the display until the page shows it: the two builds by turns,
# rounds of clicks each (interleaved pairs), min/median/max of each side and of the ratio of the
# rounds' medians.
# Usage: bench/run_web_reload_bench.sh [build folder] [runs] [older build folder] [clicks per round]
#        [tick-ms]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
runs=${2:-20}
older=${3:-}
clicks=${4:-10}
tick=${5:-100}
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

bench() { # build folder, runs, [clicks tick-ms]
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
    "$1/bin/web_reload_bench" "$1/bin" "$here/../data" "$2" ${3:-} ${4:-}
}

if [ -z "$older" ]; then
  bench "$build" "$runs"
  exit
fi
older=$(cd "$older" && pwd)
for round in $(seq "$runs"); do
  for side in new old; do
    folder=$build
    [ "$side" = old ] && folder=$older
    # A fresh home per run: each starts from the same settings and no project.
    rm -rf "$HOME" && mkdir -p "$HOME" "$XDG_DATA_HOME/dbus-1/services"
    bench "$folder" "$clicks" clicks "$tick" | sed -n "s/^click-ms /$round $side /p" >>"$work/clicks"
  done
done
python3 - "$work/clicks" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
def side(name):
    return [float(ms) for _, s, ms in rows if s == name]
def figures(values):
    return "min %.0f  median %.0f  max %.0f" % (min(values), statistics.median(values), max(values))
for name in ("new", "old"):
    print("click shown after, %s: %s ms over %d clicks" % (name, figures(side(name)), len(side(name))))
rounds = sorted({r for r, _, _ in rows}, key=int)
ratios = [statistics.median([float(ms) for r2, s, ms in rows if r2 == r and s == "new"]) /
          statistics.median([float(ms) for r2, s, ms in rows if r2 == r and s == "old"]) for r in rounds]
print("ratio new/old of each round's medians: min %.3f  median %.3f  max %.3f over %d rounds" %
      (min(ratios), statistics.median(ratios), max(ratios), len(ratios)))
PY
