#!/usr/bin/env bash
# Runs a command with private HOME, XDG folders and temp folder, so a suite that runs
# as a whole (under a private bus or a virtual display) never touches the user's files.
set -euo pipefail
root="${JOV_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$root"
dir=$(mktemp -d "$root/suite.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir"/{home,config,data/dbus-1/services,cache,runtime,sysconfig,tmp}
chmod 700 "$dir/runtime"
export HOME="$dir/home" JOV_TEST_HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
  XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_DIRS="$dir/sysconfig" \
  TMPDIR="$dir/tmp" JOV_TEST_ISOLATED=1
unset DBUS_SESSION_BUS_ADDRESS
"$@"
