#!/usr/bin/env bash
# Installs the Debian packages this project builds, runs and tests with. Safe to run again.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6svg6
  mdbtools mdbtools-dev libglib2.0-dev libicu-dev
  googletest libgmock-dev libgtest-dev libbenchmark-dev
  fonts-noto-cjk fonts-urw-base35 fonts-dejavu-core fonts-liberation2 locales
  cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
  xvfb xauth openbox xdotool imagemagick x11-utils
  desktop-file-utils man-db
  unixodbc-dev odbc-postgresql postgresql
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The locales the end-to-end tests start the program under, as a Chinese, an English and a
# plain desktop would.
for loc in zh_CN en_US; do
  locale -a 2>/dev/null | grep -qix "$loc.utf-\?8" || {
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    $SUDO localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  }
done
