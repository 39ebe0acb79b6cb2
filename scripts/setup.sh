#!/usr/bin/env bash
# Installs the Debian packages this project builds, runs and tests with. Safe to run again.
#   setup.sh          everything, the tests' packages included (test.sh, CI)
#   setup.sh program  only what building and running the program needs (run.sh)
set -euo pipefail
program=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  mdbtools-dev libglib2.0-dev libicu-dev unixodbc-dev libxlsxwriter-dev libzint-dev
  libemf2svg-dev libuemf-dev libwmf-dev libqt6svg6 libfontconfig-dev libfreetype-dev
  fonts-noto-cjk fonts-urw-base35 fonts-dejavu-core fonts-liberation2
)
testing=(
  mdbtools locales
  googletest libgmock-dev libgtest-dev libbenchmark-dev
  cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
  xvfb xauth openbox xdotool imagemagick x11-utils libxcb1-dev
  desktop-file-utils man-db
  odbc-postgresql postgresql
  python3-openpyxl
  clang clang-format
)
packages=("${program[@]}")
[ "${1:-}" = program ] || packages+=("${testing[@]}")
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # apt's own lines go to a log; only a failure shows them.
  log=${TMPDIR:-/tmp}/mzsf-setup.log
  echo "正在安装依赖… (${#missing[@]} 个软件包; apt-get 的输出在 $log)"
  export DEBIAN_FRONTEND=noninteractive
  if ! { $SUDO apt-get update -q && $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "安装依赖失败; apt-get 的完整输出见 $log" >&2
    exit 1
  fi
fi
[ "${1:-}" = program ] && exit 0
# The locales the end-to-end tests start the program under, as a Chinese, an English and a
# plain desktop would.
for loc in zh_CN en_US; do
  locale -a 2>/dev/null | grep -qix "$loc.utf-\?8" || $SUDO localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
done
