#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures side by side with its baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
for b in statistics/bench_statistics script/bench_script prepare/bench_prepare load/bench_load; do
    echo "== $b"
    "build/bench/$b"
done
echo "== preview/bench_preview"
QT_QPA_PLATFORM=offscreen build/bench/preview/bench_preview
echo "== startup/bench_startup"
build/bench/startup/bench_startup
