#!/usr/bin/env bash
# format.sh          rewrites the C++ sources in place as .clang-format says
# format.sh --check  changes nothing; lists the files that differ from it and fails if any do
# The sources are the tracked .cpp and .h files, test fixtures left out.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case $mode in
    "" | --check) ;;
    *) echo "用法: $0 [--check]" >&2; exit 2 ;;
esac
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
    echo "找不到 $clang_format (Debian 软件包 clang-format; scripts/setup.sh 会安装它)" >&2
    exit 2
fi
# Another major version lays some lines out differently; the tree follows the one Debian 12 has.
version=$("$clang_format" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
[ "$version" = 14 ] || echo "注意: $clang_format 是 ${version:-未知} 版, .clang-format 按 14 版写成" >&2

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' ':!:**/fixtures/**')
if [ ${#files[@]} -eq 0 ]; then
    echo "没有找到源文件 (不在 git 检出里?)" >&2
    exit 2
fi
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4

if [ -z "$mode" ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$clang_format" -i --style=file
    exit 0
fi
# One clang-format a file, so that the names of the files that differ can be listed.
mapfile -t differ < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$jobs" sh -c '"$0" --dry-run -Werror --style=file "$1" >/dev/null 2>&1 || printf "%s\n" "$1"' \
        "$clang_format" | sort)
if [ ${#differ[@]} -gt 0 ]; then
    printf '%s\n' "${differ[@]}"
    echo "格式检查: ${#differ[@]} 个文件与 .clang-format 不符; 运行 scripts/format.sh 改好它们" >&2
    exit 1
fi
echo "格式检查: ${#files[@]} 个文件都符合 .clang-format"
