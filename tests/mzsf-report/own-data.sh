#!/usr/bin/env bash
# own-data.sh <mzsf-report> <this folder> <examples folder>
# A report that brings its own data (own-data.fr3: a connection to mzsf.mdb beside it, a query
# with a parameter, a detail query on its master, a table, and a component of a kind no provider
# here speaks) printed over a copy of the sample database; its script re-reading a query; what
# fails. The database is left as it was, and the stored password is never shown.
set -uo pipefail
exe=$(realpath "$1")
here=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8

s=$work/s
mkdir -p "$s"
cp "$examples/mzsf.mdb" "$here/own-data.fr3" "$s/"
sum_before=$(sha256sum "$s/mzsf.mdb")

expect() {
    local want=$1
    shift
    (cd "$s" && "$exe" "$@") >"$work/raw" 2>"$work/err"
    local got=$?
    sed 's/\r$//; 1s/^\xEF\xBB\xBF//' "$work/raw" >"$work/out"
    [ "$got" = "$want" ] || fail "mzsf-report $* exited $got, not $want: $(head -5 "$work/err")"
    ! grep -qF Geheim-42 "$work/out" "$work/err" || fail "mzsf-report $*: the stored password was shown"
}
out_has() { grep -qxF -- "$1" "$work/out" || fail "the output lacks '$1': $(head -5 "$work/out")"; }
out_lacks() { ! grep -qF -- "$1" "$work/out" || fail "the output has '$1'"; }
err_is() { [ "$(cat "$work/err")" = "$1" ] || fail "standard error is not '$1' but: $(head -5 "$work/err")"; }
# The report with a change to its definition, under a name of its own.
variant() { # name, sed expression
    sed "$2" "$s/own-data.fr3" >"$s/$1"
    cmp -s "$s/$1" "$s/own-data.fr3" && fail "$1: the change did not apply"
}

foreign='IBXQuery1: 数据组件 TfrxIBXQuery 在本程序里无法连接, 没有数据'

# --- as written: the query with its stored parameter (a decimal comma), each type's first two
# patients from the detail query, the table's first row; the foreign component in one line -----
expect 1 --report own-data.fr3 --csv -
out_has '类型 手术费,,595186.93,'
out_has '类型 中成药费,,43891.00,'
out_has ',病人 赵丽强,,4965.78'
out_has ',病人 马明,,375.91'
out_has ',病人 孙敏,,232.98'
out_has '首位 王洋英,,,'
out_lacks '外部'
err_is "$foreign"
[ "$(grep -c '^类型' "$work/out")" = 10 ] || fail "not one row per item type: $(grep -c '^类型' "$work/out")"
[ "$(grep -c '^,病人' "$work/out")" = 18 ] || fail "not two patients per named type"

# --- --dataset takes the foreign component's place; --check still names it -----------------
expect 0 --report own-data.fr3 --dataset '外部=select top 2 姓名 as 名称 from tb_sf order by 编号' --csv -
out_has '外部 王洋英,,,'
out_has '外部 孙敏,,,'
err_is ''
expect 1 --report own-data.fr3 --check
out_has "$foreign"
[ "$(wc -l <"$work/out")" = 1 ] || fail "--check lists more than the foreign component: $(cat "$work/out")"

# --- the script sets a parameter and reads the query again; an expression as the value ------
variant script.fr3 's|ScriptText.Text="begin&#13;&#10;&#13;&#10;end."|ScriptText.Text="begin\&#13;\&#10;  ADOQuery1.Close;\&#13;\&#10;  ADOQuery1.Params.ParamByName('"'"'最小'"'"').Value := 4000;\&#13;\&#10;  ADOQuery1.Open;\&#13;\&#10;end."|'
expect 1 --report script.fr3 --csv -
out_has '类型 手术费,,222673.61,'
[ "$(grep -c '^类型' "$work/out")" = 1 ] || fail "the script's parameter was not applied: $(head -3 "$work/out")"
variant expression.fr3 's|<Variables/>|<Variables><item Name="下限" Value="2000"/></Variables>|; s|DataType="ftFloat" Value="100,5"|DataType="ftFloat" Expression="下限 * 2"|'
expect 1 --report expression.fr3 --csv -
out_has '类型 手术费,,222673.61,'
[ "$(grep -c '^类型' "$work/out")" = 1 ] || fail "the parameter's expression was not applied"
# A value that looks like SQL is a value: no row has it, and nothing else ran.
variant injected.fr3 's|DataType="ftFloat" Value="100,5"|DataType="ftString" Value="0 or 1=1"|'
expect 1 --report injected.fr3 --csv -
[ "$(grep -c '^类型' "$work/out")" = 0 ] || fail "a parameter's text changed the statement"
# The script may not change the statement.
variant sql.fr3 's|ScriptText.Text="begin&#13;&#10;&#13;&#10;end."|ScriptText.Text="begin ADOQuery1.SQL.Text := '"'"'select 1'"'"'; end."|'
expect 1 --report sql.fr3 --csv -
grep -qF "Unknown property: 'SQL'" "$work/err" || fail "the script changed the statement: $(cat "$work/err")"

# --- bad input: one line each, the rest prints ------------------------------------------------
echo "not a database" >"$s/notes.mdb"
variant notdb.fr3 's|Data Source=mzsf.mdb|Data Source=notes.mdb|'
expect 1 --report notdb.fr3 --csv -
out_has '自带数据的收费表'
out_has '首位 '
grep -qF "ADODatabase1: " "$work/err" && grep -qF notes.mdb "$work/err" ||
    fail "the file that is no database is not named: $(cat "$work/err")"
[ "$(grep -c . "$work/err")" = 2 ] || fail "not one line for the database: $(cat "$work/err")"
variant server.fr3 's|Provider=Microsoft.Jet.OLEDB.4.0;Data Source=mzsf.mdb|Provider=SQLOLEDB.1;Data Source=db;Password=Geheim-42|'
expect 1 --report server.fr3 --check
out_has 'ADODatabase1: 数据组件 TfrxADODatabase 的提供者 SQLOLEDB.1 在本程序里无法连接, 没有数据'
variant notable.fr3 's|TableName="tb_sf"|TableName="tb_none]"|'
expect 1 --report notable.fr3 --csv -
grep -qF "ADOTable1: 无效的表名 tb_none]" "$work/err" || fail "the bad table name: $(cat "$work/err")"
out_has '类型 手术费,,595186.93,'

# --- a report made from this one, which does not name it: --parent gives it ---------------
printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' \
    '<inherited><inherited Name="Memo1" Text="分院的收费表"/></inherited>' >"$s/branch.fr3"
expect 1 --report branch.fr3 --parent own-data.fr3 --csv -
out_has '分院的收费表,,,'
out_has '类型 手术费,,595186.93,'
err_is "$foreign"
expect 1 --report branch.fr3 --csv -
err_is '报表定义继承自另一个报表, 但没有给出那个报表; 只读入了它自己的部分'
expect 2 --report branch.fr3 --parent gone.fr3 --csv -

[ "$(sha256sum "$s/mzsf.mdb")" = "$sum_before" ] || fail "the database changed"
[ "$failures" = 0 ] && echo ok
exit "$failures"
