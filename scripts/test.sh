#!/usr/bin/env bash
# Installs what is missing, builds, starts what the printing tests need (a CUPS server with a
# PDF queue) and runs every test; the end-to-end tests bring their own virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
source ./scripts/test-services.sh
start_test_services
ctest --test-dir build --output-on-failure -j"$(nproc)"
