#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
cd examples
exec ../build/app/mzsf
