#!/usr/bin/env bash
# build.sh [TARGET...]: configures build/ when needed and builds the targets given, or
# everything. The compiler's lines go to build/build.log; the terminal gets one progress line,
# and the log's end when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/build.log
: >"$log"
# Building everything configures every time, so that tests left out of a tree configured
# before GoogleTest was installed come in (and their absence is an error). A configured tree
# re-runs CMake by itself when a CMakeLists.txt changes, so building one program skips that.
if [ $# -eq 0 ] || [ ! -f build/build.ninja ]; then
    # MZSF_WERROR=ON (test.sh, and so CI): a warning fails the build.
    opts=(-DMZSF_WERROR="${MZSF_WERROR:-OFF}")
    [ $# -gt 0 ] || opts+=(-DMZSF_REQUIRE_TESTS=ON)
    if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" >>"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "配置失败; 完整输出见 $log" >&2
        exit 1
    fi
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
start=$SECONDS
status=0
if [ -t 1 ]; then
    # ninja's "[done/total] step" lines become one line that counts up.
    set +e
    NINJA_STATUS='[%f/%t] ' cmake --build build -j"$(nproc)" "${targets[@]}" 2>&1 | tee -a "$log" |
        while IFS= read -r line; do
            case $line in \[*/*\]\ *) printf '\r正在编译… %s ' "${line%%] *}]" ;; esac
        done
    status=${PIPESTATUS[0]}
    set -e
    printf '\r\033[K'
else
    echo "正在编译…"
    cmake --build build -j"$(nproc)" "${targets[@]}" >>"$log" 2>&1 || status=$?
fi
if [ "$status" -ne 0 ]; then
    grep -E -A3 'error|Error|FAILED' "$log" | tail -n 40 >&2 || tail -n 40 "$log" >&2
    echo "编译失败; 完整输出见 $log" >&2
    exit "$status"
fi
steps=$(grep '^\[[0-9]*/[0-9]*\]' "$log" | grep -vc 'Re-checking globbed directories' || true)
if [ "$steps" -eq 0 ]; then echo "编译完成: 已是最新"; else echo "编译完成: $steps 步, $((SECONDS - start)) 秒 (输出见 $log)"; fi
