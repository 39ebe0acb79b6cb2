#!/usr/bin/env bash
# Installs what the program needs, builds the program alone (the tests and benchmarks are
# test.sh's) and starts it in examples/, the folder with the sample mzsf.mdb and 123.fr3
# (relative names are resolved against the current folder).
set -euo pipefail
cd "$(dirname "$0")/.."
# Said before anything is installed or built, not after minutes of it.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "没有图形界面: 请在桌面会话里运行 (或设置 DISPLAY)。No display: run this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
./scripts/setup.sh program
./scripts/build.sh mzsf
echo "启动程序… (examples/ 中的 mzsf.mdb 和 123.fr3)"
cd examples
exec ../build/app/mzsf
