#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/: any memory error or undefined behaviour ends the test that met it. Run
# after test.sh (which installs the packages and starts the printing services it reuses).
# Leaks are reported except those named in tests/lsan.supp (third-party libraries only).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-sanitize
jobs=${MZSF_JOBS:-$(nproc)}
mkdir -p "$dir"
log=$dir/build.log
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
echo "正在编译带检查器 (ASan + UBSan) 的测试… (输出见 $log)"
start=$SECONDS
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMZSF_SANITIZE=ON -DMZSF_REQUIRE_TESTS=ON -DMZSF_BENCH=OFF \
        "${launcher[@]}" && cmake --build "$dir" -j"$jobs"; } >"$log" 2>&1; then
    grep -E -A3 'error|Error|FAILED' "$log" | tail -n 40 >&2 || tail -n 40 "$log" >&2
    echo "编译失败; 完整输出见 $log" >&2
    exit 1
fi
echo "编译完成: $((SECONDS - start)) 秒"

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ -z "${MZSF_TEST_PRINTER:-}" ]; then
    source ./scripts/test-services.sh
    start_test_services
fi
tlog=$dir/test.log
start=$SECONDS
echo "正在运行带检查器的测试… (每个测试的输出见 $tlog)"
status=0
ctest --test-dir "$dir" --output-on-failure -j"$jobs" >"$tlog" 2>&1 || status=$?
grep -E '^[0-9]+% tests passed|\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted)\)' "$tlog" || true
echo "带检查器的测试: $((SECONDS - start)) 秒"
[ "$status" -eq 0 ] || echo "失败测试的输出见 $tlog"
exit "$status"
