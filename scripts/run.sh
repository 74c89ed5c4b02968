#!/usr/bin/env bash
# Starts the desktop program Ploverk, which starts the server Quillon through the session bus.
# The first run installs what is missing, configures and builds the programs it runs and makes the
# current user ready (scripts/setup-user); a later run skips what is done (the packages are there,
# the build is up to date, the user is ready), so it starts about as fast as the program itself.
# JOBS=N builds with N jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display: Ploverk is a desktop program and needs one (neither DISPLAY nor" \
    "WAYLAND_DISPLAY is set). Run it in a desktop session, or over ssh -X." >&2
  exit 1
fi
jobs=${JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0)
    echo "run.sh: JOBS must be a number of build jobs above 0, not \"$jobs\"." >&2
    exit 1
    ;;
esac

bash scripts/install-deps.sh
# Once configured, the build configures itself again when a CMake file changes.
if [ ! -f build/build.ninja ]; then
  if ! configure=$(cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1); then
    printf '%s\n' "$configure" >&2
    echo "run.sh: configuring the build failed (above)." >&2
    exit 1
  fi
fi
# Only what runs: the test suites are built by CI and scripts/test.sh.
targets=(Ploverk Quillon regsvr jovreg brumkor demo_template)
# Nothing to build takes a fraction of a second and is not reported. Each progress line shows as it
# comes, also when the output is a pipe or a file (grep holds back a block there otherwise).
log=$(mktemp)
cmake --build build -j "$jobs" --target "${targets[@]}" | tee "$log" |
  { grep --line-buffered -v -e '^\[0/[0-9]*\] Re-checking globbed directories' -e '^ninja: no work to do\.$' || true; }
built=yes
grep -q '^ninja: no work to do\.$' "$log" && built=no
rm -f -- "$log"
# The user is ready for this build when the bus starts its server and the menu starts its program.
data_home=${XDG_DATA_HOME:-}
[ "${data_home#/}" != "$data_home" ] || data_home=$HOME/.local/share
if [ "$built" = yes ] ||
  ! grep -qF "Exec=$PWD/build/bin/Quillon " "$data_home/dbus-1/services/se.tessdallexfors.Quillon.service" 2>/dev/null ||
  ! grep -qF "Exec=\"$PWD/build/bin/Ploverk\"" "$data_home/applications/ploverk.desktop" 2>/dev/null; then
  bash scripts/setup-user build >/dev/null
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  echo "run.sh: no session bus found: starting one for Ploverk and its server." >&2
  # That bus daemon's own lines (its file limit, each service it starts) stay off the terminal; the
  # programs' lines pass. The filter ignores the terminal's signals and ends with the last writer,
  # so what the program writes while it ends still has a reader.
  exec 2> >(
    trap '' INT TERM HUP
    exec grep --line-buffered -v '^dbus-daemon\[[0-9]*\]: ' >&2
  )
  exec dbus-run-session -- build/bin/Ploverk "$@"
fi
exec build/bin/Ploverk "$@"
