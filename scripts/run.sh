#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program in examples/, the folder with the
# sample mzsf.mdb and 123.fr3 (relative names are resolved against the current folder).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
mkdir -p examples
cd examples
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
exec ../build/app/mzsf
