#!/usr/bin/env bash
# Installs what is missing, builds the programs, makes the current user ready to run them
# (scripts/setup-user) and starts the server by hand, which shows its tray window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
bash scripts/setup-user build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): Quillon runs without a window" \
    "(QT_QPA_PLATFORM=offscreen); end it with Ctrl+C." >&2
  export QT_QPA_PLATFORM=offscreen
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  echo "run.sh: no session bus found: clients cannot reach Quillon; run it inside a desktop session" \
    "or under dbus-run-session." >&2
fi
exec build/bin/Quillon "$@"
