#!/usr/bin/env bash
# test-cli.sh MDBQUERY SAMPLE.mdb ENCRYPTED-FIXTURES: what a person sees for each way of calling
# the tool, the exit code and a line of the output (stdout and stderr together).
set -uo pipefail
tool=$(realpath "$1")
sample=$(realpath "$2")
encrypted=$(realpath "$3")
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
check 1 '不是 mdbquery 能读的数据库.*\.accdb\); 请检查文件名。$' text.mdb
check 0 '以及 2007 到 2019 各版格式的 \.accdb' --help
# Encrypted without a password: read as any other. With a password: refused, and no advice
# to repair a sound file. A damaged file is the one that gets that advice.
check 0 $'^2\tworld\t42$' "$encrypted/encryptedV2000.mdb" "select * from Table1"
check 0 $'^world\t42$' "$encrypted/encryptedV1997.mdb" "select col1,sum(col2) from Table1 group by col1"
check 1 "^mdbquery: 密码无效: 数据库 '$encrypted/passwordV2007.accdb' 设有密码" "$encrypted/passwordV2007.accdb"
check 1 '撤销数据库密码' "$encrypted/passwordV2007.accdb" "select * from Table1"
out=$("$tool" "$encrypted/passwordV2007.accdb" 2>&1)
if grep -q '修复' <<<"$out"; then
    echo "FAIL: a database with a password gets the advice to repair it: $out" >&2
    failures=$((failures + 1))
fi
head -c 8192 "$sample" >"$scratch/cut.mdb"
check 1 "数据库 '$scratch/cut.mdb' 已损坏" cut.mdb
check 1 '"压缩和修复"功能修复它, 或换用备份' cut.mdb
check 1 '^  数据库里的表: tb_sf$' "$sample" "select * from nosuch"
check 1 '方括号' "$sample" "select from"
check 1 '请检查列名' "$sample" "select nosuchcol from tb_sf"
if [ "$(id -u)" -ne 0 ]; then
    cp "$sample" "$scratch/locked.mdb" && chmod 000 "$scratch/locked.mdb"
    check 1 '没有读取这个文件的权限' locked.mdb
fi
[ "$failures" -eq 0 ] || exit 1
echo "mdbquery: every call gives the expected exit code and text"
