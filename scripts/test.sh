#!/usr/bin/env bash
# Installs what is missing, builds, starts what the printing tests need (a CUPS server with a
# PDF queue) and runs every test; the end-to-end tests bring their own virtual display. Each
# test's lines go to build/test.log; the end is a summary with the reason of every skip.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
MZSF_WERROR=ON ./scripts/build.sh
source ./scripts/test-services.sh
start_test_services
if [ -n "${MZSF_TEST_PRINTER:-}" ]; then
    echo "测试服务: CUPS, 打印队列 $MZSF_TEST_PRINTER (PDF 写到 $MZSF_TEST_PDF_DIR)"
else
    echo "测试服务: 无 (打印测试将跳过)"
fi
echo "端到端测试各自启动虚拟显示 (Xvfb) 和窗口管理器 (openbox)"

log=build/test.log
junit=build/test-results.xml
rm -f "$junit"
echo "正在运行测试… (每个测试的输出见 $log)"
status=0
if [ -t 1 ]; then
    set +e
    ctest --test-dir build --output-on-failure --output-junit "$PWD/$junit" -j"$(nproc)" 2>&1 | tee "$log" |
        while IFS= read -r line; do
            case $line in *" Test "*"#"*) printf '\r\033[K%s' "${line:0:100}" ;; esac
        done
    status=${PIPESTATUS[0]}
    set -e
    printf '\r\033[K'
else
    ctest --test-dir build --output-on-failure --output-junit "$PWD/$junit" -j"$(nproc)" >"$log" 2>&1 || status=$?
fi
if [ ! -f "$junit" ]; then
    tail -n 30 "$log"
    echo "ctest 没有运行测试; 输出见 $log" >&2
    exit 1
fi
read -r total failed skipped < <(sed -n '/<testsuite/,/>/p' "$junit" | tr -d '\t"' |
    awk -F= '$1 == "tests" { t = $2 } $1 == "failures" { f = $2 } $1 == "skipped" { s = $2 } $1 == "disabled" { d = $2 }
             END { print t, f, s + d }')
awk -f scripts/test-summary.awk "$junit"
if [ "$failed" -gt 0 ]; then
    echo "失败测试的输出见 $log"
elif [ "$status" -ne 0 ]; then
    # ctest itself failed (a test list that could not be read, say): its own words.
    grep -v '^ *[0-9]*/[0-9]* Test' "$log" | tail -n 20
    echo "ctest 出错 (退出码 $status); 输出见 $log"
fi
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
exit "$status"
