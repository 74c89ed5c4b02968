#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Skips the work when everything is already there, so it is cheap on a ready machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-tools-dev-tools qt6-translations-l10n
  libqt6dbus6 libqt6network6 libqt6printsupport6 libqt6webenginecore6-bin
  libzip-dev libxml2-dev libxslt1-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest
  xvfb xauth x11-utils dbus-daemon dbus-bin
  zip unzip xsltproc python3 xdg-utils shared-mime-info libglib2.0-bin
  libbenchmark-dev qcoro-qt6-dev
  clang-format ccache libssl-dev libcurl4-openssl-dev openssl time
  clang libclang-rt-14-dev
  fontconfig fonts-dejavu-core poppler-utils strace libxtst6
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The web view's renderer dies on a machine without a single font. The font package can be listed as
# installed while its files are gone, so ask fontconfig itself and reinstall the package when it
# finds nothing.
ensure_font() {
  if command -v fc-list >/dev/null && [ -z "$(fc-list 2>/dev/null | head -n 1)" ]; then
    echo "install-deps: no font found; reinstalling fonts-dejavu-core" >&2
    $SUDO apt-get install -y -q --reinstall --no-install-recommends fonts-dejavu-core ||
      { $SUDO apt-get update -q && $SUDO apt-get install -y -q --reinstall --no-install-recommends fonts-dejavu-core; }
    fc-cache -f >/dev/null 2>&1 || true
    if [ -z "$(fc-list 2>/dev/null | head -n 1)" ]; then
      echo "install-deps: still no font after reinstalling fonts-dejavu-core" >&2
      exit 1
    fi
  fi
}

# One query for all packages: a start of scripts/run.sh on a ready machine waits for this.
declare -A installed=()
while read -r status name; do
  if [ "$status" = ii ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  ensure_font
  exit 0
fi

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_font
