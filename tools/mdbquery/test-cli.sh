#!/usr/bin/env bash
# test-cli.sh MDBQUERY SAMPLE.mdb: what a person sees for each way of calling the tool, the
# exit code and a line of the output (stdout and stderr together).
set -uo pipefail
tool=$(realpath "$1")
sample=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'not a database at all' >"$scratch/text.mdb"
failures=0
# expected-exit | pattern (grep -E) | arguments, one per field after the pattern
check() {
    local want=$1 pattern=$2
    shift 2
    local out status
    out=$(cd "$scratch" && "$tool" "$@" 2>&1)
    status=$?
    if [ "$status" != "$want" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
        echo "FAIL: mdbquery $* -> exit $status (want $want), output:" >&2
        echo "$out" >&2
        failures=$((failures + 1))
    fi
}
check 0 $'^材料费\t[0-9.]+$' "$sample" "select 项目类型,sum(单项累计) from tb_sf group by 项目类型"
check 0 '^tb_sf$' "$sample"
check 0 '^用法: mdbquery' --help
check 2 '^用法: mdbquery' 
check 2 '^用法: mdbquery' "$sample" "select 1" extra
# Each error names the file and says what to check.
check 1 "找不到文件 '$scratch/nosuch.mdb'" nosuch.mdb "select 1"
check 1 "相对路径从当前文件夹 $scratch 算起" nosuch.mdb "select 1"
check 1 "请给出其中的 .mdb 文件, 例如 $scratch/mzsf.mdb" "$scratch"
check 1 '不是可读的 Jet 数据库.*修复' text.mdb
check 1 '^  数据库里的表: tb_sf$' "$sample" "select * from nosuch"
check 1 '方括号' "$sample" "select from"
check 1 '请检查列名' "$sample" "select nosuchcol from tb_sf"
if [ "$(id -u)" -ne 0 ]; then
    cp "$sample" "$scratch/locked.mdb" && chmod 000 "$scratch/locked.mdb"
    check 1 '没有读取这个文件的权限' locked.mdb
fi
[ "$failures" -eq 0 ] || exit 1
echo "mdbquery: every call gives the expected exit code and text"
