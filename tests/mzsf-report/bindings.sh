#!/usr/bin/env bash
# bindings.sh <mzsf-report> <pharmacy-fixture> <this folder> <examples folder>
# A pharmacy program's report (pharmacy.fr3: its own dataset ADOQuery1, a declared variable and
# one it leaves to the program) printed from a stock database the jet writer makes, with
# --dataset and --variable; what fails, and --check with the bindings.
set -uo pipefail
exe=$(realpath "$1")
fixture=$(realpath "$2")
here=$3
examples=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8

s=$work/s
mkdir -p "$s"
"$fixture" "$s/stock.mdb" || { echo "FAIL: no fixture database"; exit 1; }
cp "$here/pharmacy.fr3" "$examples/123.fr3" "$s/"
sum_before=$(sha256sum "$s/stock.mdb")

expect() {
    local want=$1
    shift
    (cd "$s" && "$exe" "$@") >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" = "$want" ] || fail "mzsf-report $* exited $got, not $want: $(head -5 "$work/err")"
}
stderr_has() { grep -qF -- "$1" "$work/err" || fail "standard error lacks '$1': $(head -5 "$work/err")"; }
pdf_has() { grep -qxF -- "$2" <(pdftotext "$s/$1" - | sed 's/^ *//; s/ *$//') || fail "$1 lacks '$2'"; }

rows='ADOQuery1=select 药品名称, 单价 from 药品 order by 编号'

# --- the report's own dataset and its variables --------------------------------------------
expect 0 --db stock.mdb --report pharmacy.fr3 --dataset "$rows" --variable 制表人=张三 --pdf own.pdf
[ ! -s "$work/err" ] || fail "lines on a good run: $(head -3 "$work/err")"
pdf_has own.pdf "第一人民医院药品库存表"
pdf_has own.pdf "制表人: 张三"
for line in 板蓝根颗粒 复方甘草片 12.50 18.80 6.20 3.50; do pdf_has own.pdf "$line"; done
# Letter case of the name aside; a declared variable takes the text as it stands, quotes and all.
expect 0 --db stock.mdb --report pharmacy.fr3 --dataset "adoquery1=select * from 药品 where 库存 = 0" \
    --variable "医院名称=中心'医院" --variable 制表人= --pdf set.pdf
pdf_has set.pdf "中心'医院药品库存表"
pdf_has set.pdf "制表人:"
pdf_has set.pdf "复方甘草片"
! pdftotext "$s/set.pdf" - | grep -q 板蓝根颗粒 || fail "the statement's condition was not applied"
# Without the variable the program leaves unset, the report says so.
expect 1 --db stock.mdb --report pharmacy.fr3 --dataset "$rows" --pdf unset.pdf
stderr_has "制表人"

# --- frxDBDataset1 keeps the totals unless given, and then needs no tb_sf ------------------
expect 0 --db stock.mdb --dataset "frxDBDataset1=select 药品名称 as 项目类型, 单价 as Expr1001 from 药品" --pdf totals.pdf
pdf_has totals.pdf "门诊收费项目类型统计表"
pdf_has totals.pdf "板蓝根颗粒"
expect 3 --db stock.mdb --pdf none.pdf # the window's totals from a database without tb_sf

# --- a dialog page: no window shows it; its controls keep their values or take --variable's --
cp "$here/../reporting/forms/dialog.fr3" "$s/"
types='frxDBDataset1=select 药品名称 as 项目类型, 单价 as Expr1001 from 药品'
expect 0 --db stock.mdb --report dialog.fr3 --dataset "$types" --pdf stored.pdf
pdf_has stored.pdf "条件: 化验费 初诊 不含退费"
expect 0 --db stock.mdb --report dialog.fr3 --dataset "$types" --variable combobox1=西药费 --variable Edit1=复诊 \
    --variable CheckBox1=True --pdf dialog.pdf
[ ! -s "$work/err" ] || fail "lines on a dialog's run: $(head -3 "$work/err")"
pdf_has dialog.pdf "条件: 西药费 复诊 含退费"
pdf_has dialog.pdf "板蓝根颗粒"
expect 2 --db stock.mdb --report dialog.fr3 --dataset "$types" --variable Button1=x --pdf button.pdf
stderr_has "Button1"

# --- a statement that fails: one line naming the dataset, the rest of the report printed, 3 --
cs="Provider=Microsoft.Jet.OLEDB.4.0;Data Source=stock.mdb;User ID=admin;Password=Secret-123"
expect 3 --connection "$cs" --report pharmacy.fr3 --dataset "ADOQuery1=select 产地 from 药品" --variable 制表人=张三 \
    --pdf failed.pdf
[ "$(grep -c . "$work/err")" = 1 ] || fail "a failed statement gave other lines: $(head -5 "$work/err")"
stderr_has "数据集 ADOQuery1: "
stderr_has "产地"
! grep -qF Secret-123 "$work/err" "$work/out" || fail "the password was shown"
pdf_has failed.pdf "第一人民医院药品库存表"
pdf_has failed.pdf "制表人: 张三"
expect 3 --db stock.mdb --report pharmacy.fr3 --dataset "ADOQuery1=selec 药品名称 from 药品" --variable 制表人=x --check
stderr_has "数据集 ADOQuery1: "

# --- names and arguments that are wrong: a line, 2, nothing written ----------------------------
expect 2 --db stock.mdb --report pharmacy.fr3 --dataset "$rows" --dataset "Query2=select * from 药品" --pdf unused.pdf
stderr_has "报表里没有用到数据集 Query2"
[ ! -e "$s/unused.pdf" ] || fail "an output was written for an unused name"
expect 2 --db stock.mdb --report pharmacy.fr3 --dataset "$rows" --variable Memo1=x --pdf memo.pdf
stderr_has "Memo1"
[ ! -e "$s/memo.pdf" ] || fail "an output was written for a value the report cannot take"
for bad in "--dataset ADOQuery1 --pdf a.pdf" "--dataset =select --pdf a.pdf" "--variable x --pdf a.pdf" \
           "--dataset a=1 --dataset A=2 --pdf a.pdf" "--statistics --dataset a=1" "--statistics --variable a=1" \
           "--copy-table tb_sf --to Provider=MSDASQL;DSN=x --dataset a=1"; do
    # shellcheck disable=SC2086
    expect 2 $bad
done

# --- --check with the bindings: the pharmacy's report holds nothing left undone ----------------
expect 0 --db stock.mdb --report pharmacy.fr3 --dataset "$rows" --variable 制表人=张三 --check
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "--check lists: $(head -3 "$work/out" "$work/err")"

[ "$(sha256sum "$s/stock.mdb")" = "$sum_before" ] || fail "the database file changed"
if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo ok
