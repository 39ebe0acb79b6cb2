#!/usr/bin/env bash
# Installs what is missing, builds, starts what the tests need (a virtual display and a CUPS
# server with a PDF queue) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
source ./scripts/test-services.sh
start_test_services
trap stop_test_services EXIT
ctest --test-dir build --output-on-failure -j"$(nproc)"
