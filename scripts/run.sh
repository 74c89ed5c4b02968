#!/usr/bin/env bash
# Installs what is missing, builds the programs it runs, makes the current user ready to run them
# (scripts/setup-user) and starts the desktop program Ploverk, which starts the server Quillon
# through the session bus.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display: Ploverk is a desktop program and needs one (neither DISPLAY nor" \
    "WAYLAND_DISPLAY is set). Run it in a desktop session, or over ssh -X." >&2
  exit 1
fi

bash scripts/install-deps.sh
if ! configure=$(cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1); then
  printf '%s\n' "$configure" >&2
  echo "run.sh: configuring the build failed (above)." >&2
  exit 1
fi
# Only what runs: the test suites are built by CI and scripts/test.sh.
cmake --build build -j "$(nproc)" --target Ploverk Quillon regsvr jovreg brumkor demo_template
bash scripts/setup-user build

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  echo "run.sh: no session bus found: starting one for Ploverk and its server." >&2
  exec dbus-run-session -- build/bin/Ploverk "$@"
fi
exec build/bin/Ploverk "$@"
