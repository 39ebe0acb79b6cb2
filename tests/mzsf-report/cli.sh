#!/usr/bin/env bash
# cli.sh <mzsf-report> <examples folder> <read_xlsx.py>
# Runs mzsf-report over a copy of the sample with no display (DISPLAY unset, and a platform
# asked for that would need one), checks each output against the statistics it prints and
# each exit code, and prints to the test CUPS-PDF queue when MZSF_TEST_PRINTER names one.
set -uo pipefail
exe=$(realpath "$1")
examples=$2
read_xlsx=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export LC_ALL=C.UTF-8

s=$work/sample
mkdir -p "$s"
cp "$examples/mzsf.mdb" "$examples/123.fr3" "$examples/chart.fr3" "$s/"
sum_before=$(sha256sum "$s/mzsf.mdb")

# expect CODE ARGS...: runs in $s, stdout to $work/out, stderr to $work/err.
expect() {
    local want=$1
    shift
    (cd "$s" && "$exe" "$@") >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" = "$want" ] || fail "mzsf-report $* exited $got, not $want: $(head -5 "$work/err")"
}
stderr_has() { grep -qF -- "$1" "$work/err" || fail "standard error lacks '$1': $(head -5 "$work/err")"; }

# --- the totals, as the grid shows them ---------------------------------------------------
expect 0 --statistics
cp "$work/out" "$work/stats.tsv"
[ "$(head -1 "$work/stats.tsv")" = "$(printf '项目类型\tExpr1001')" ] || fail "statistics title line: $(head -1 "$work/stats.tsv")"
rows=$(($(wc -l <"$work/stats.tsv") - 1))
[ "$rows" -gt 5 ] || fail "statistics has only $rows rows"

# Expected texts of the report: item types, and totals as %2.2n prints them.
/usr/bin/python3 - "$work/stats.tsv" >"$work/expected" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1], encoding="utf-8")][1:]
for t, v in rows:
    print(t + "\t" + "{:,.2f}".format(float(v)))
PY

# --- PDF -----------------------------------------------------------------------------------
expect 0 --pdf out.pdf
[ -s "$s/out.pdf" ] || fail "no PDF"
pdftotext "$s/out.pdf" "$work/pdf.txt"
while IFS=$'\t' read -r type total; do
    [ -z "$type" ] || grep -qxF -- "$type" "$work/pdf.txt" || fail "PDF lacks the item type $type"
    grep -qxF -- "$total" "$work/pdf.txt" || fail "PDF lacks the total $total"
done <"$work/expected"
pdfinfo "$s/out.pdf" | grep -q '^Title: *项目类型统计$' || fail "PDF title is not the report's name"

# --- the sample chart report: the same totals as bars and a pie, every item type in its legend
expect 0 --report chart.fr3 --pdf chart.pdf
pdftotext "$s/chart.pdf" "$work/chart.txt"
for want in 门诊收费项目类型统计图 各项目类型单项累计 各项目类型所占比例; do
    grep -qF -- "$want" "$work/chart.txt" || fail "the chart report lacks $want"
done
while IFS=$'\t' read -r type total; do
    [ -z "$type" ] || grep -qF -- "$type" "$work/chart.txt" || fail "the chart report lacks the item type $type"
done <"$work/expected"

# --- CSV -----------------------------------------------------------------------------------
expect 0 --csv out.csv
[ "$(head -c 3 "$s/out.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "CSV has no byte-order mark"
/usr/bin/python3 - "$s/out.csv" "$work/expected" <<'PY' || fail "CSV rows differ from the statistics"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
want = [l.rstrip("\n").split("\t") for l in open(sys.argv[2], encoding="utf-8")]
header = next(i for i, r in enumerate(rows) if "项目类型" in r)
got = [[r[1], r[3]] for r in rows[header + 1:header + 1 + len(want)]]
if got != want:
    print(got, want)
    sys.exit(1)
PY

# --- Excel: the same totals as numbers -------------------------------------------------------
expect 0 --xlsx out.xlsx
/usr/bin/python3 "$read_xlsx" "$s/out.xlsx" >"$work/xlsx.json" || fail "the workbook does not open"
/usr/bin/python3 - "$work/xlsx.json" "$work/stats.tsv" <<'PY' || fail "workbook totals differ from the statistics"
import json, sys
book = json.load(open(sys.argv[1], encoding="utf-8"))
want = [float(l.split("\t")[1]) for l in open(sys.argv[2], encoding="utf-8").read().splitlines()[1:]]
cells = book["cells"]
got = [c["value"] for k, c in sorted(cells.items(), key=lambda kv: int(kv[0][1:])) if k.startswith("D")
       and c["type"] in ("int", "float") and c["format"] == "#,##0.00"]
if [round(g, 2) for g in got[:len(want)]] != want or len(got) != len(want) + 1:
    print(got, want)
    sys.exit(1)
PY

# --- PNG, a page range, a prepared report ------------------------------------------------------
expect 0 --png 'p.png' --dpi 96 --pages 1
[ "$(identify -format '%w %h' "$s/p-1.png" 2>/dev/null)" = "794 1123" ] || fail "p-1.png is not A4 at 96 dpi"
expect 0 --fp3 out.fp3
head -c 200 "$s/out.fp3" | grep -q preparedreport || fail "--fp3 wrote no prepared report"

# --- a terminal gets a progress line; --quiet and a pipe do not -------------------------------
if command -v script >/dev/null; then
    (cd "$s" && script -qec "'$exe' --pdf tty.pdf" /dev/null) >"$work/tty" 2>&1
    grep -q '已生成 1 页' "$work/tty" || fail "no progress line on a terminal"
    (cd "$s" && script -qec "'$exe' --pdf tty.pdf --quiet" /dev/null) >"$work/tty" 2>&1
    ! grep -q '已生成' "$work/tty" || fail "a progress line despite --quiet"
fi
expect 0 --pdf pipe.pdf
[ ! -s "$work/err" ] || fail "standard error not empty on a good run: $(head -3 "$work/err")"

# --- the exit codes ------------------------------------------------------------------------------
expect 0 --help
grep -q '用法 / Usage' "$work/out" || fail "--help shows no usage"
expect 0 --version
for bad in "" "--pdf a.pdf --csv b.csv" "--pdf" "--png p.png --dpi 95" "--png p.png --dpi 601" \
           "--pdf a.pdf --dpi 300" "--pdf a.pdf --pages x-" "--csv a.csv --copies 2" "--nonsense" \
           "--statistics --report 123.fr3" "--pdf a.pdf extra" "--report missing.fr3 --pdf a.pdf" \
           "-C $work/nowhere --pdf a.pdf"; do
    # shellcheck disable=SC2086
    expect 2 $bad
done
# The outputs named when none is given are the ones the program takes.
expect 2
stderr_has "要给一个输出: --pdf, --xlsx, --csv, --png, --fp3, --print, --statistics 或 --check"
expect 2 --copy-table tb_sf --to "Provider=MSDASQL;DSN=x" --xlsx a.xlsx
stderr_has "--copy-table 不和 --xlsx 一起用"

# A missing 123.fr3: an empty report, said so, exit 0.
mkdir -p "$work/nofr3"
cp "$s/mzsf.mdb" "$work/nofr3/"
expect 0 -C "$work/nofr3" --pdf "$work/nofr3/empty.pdf"
stderr_has "123.fr3"
[ -s "$work/nofr3/empty.pdf" ] || fail "no PDF for the empty report"

# A field the totals lack: the report error box's line on standard error, the file written, 1.
sed 's/Expr1001/Expr9999/' "$s/123.fr3" >"$s/bad-field.fr3"
expect 1 --report bad-field.fr3 --csv field.csv
stderr_has '字段不存在: frxDBDataset1."Expr9999"'
[ -s "$s/field.csv" ] || fail "the report with errors was not written"
[ "$(grep -c . "$work/err")" -ge 1 ] && ! grep -q '发生下列的错误' "$work/err" || fail "the box's heading went to standard error"

# --check: the sample holds nothing that is not applied; an object of a class the program does
# not know is listed on standard output, one line, and gives 1.
expect 0 --check
[ ! -s "$work/out" ] || fail "--check lists something for the sample: $(head -3 "$work/out")"
sed 's|<TfrxMasterData |<TfrxOLEView Name="Ole1" Left="0" Top="0" Width="50" Height="20"/><TfrxMasterData |' \
    "$s/123.fr3" >"$s/ole.fr3"
grep -q TfrxOLEView "$s/ole.fr3" || fail "the --check fixture was not made"
expect 1 --check --report ole.fr3
[ "$(cat "$work/out")" = "Ole1: 不明的类别 TfrxOLEView, 没有读入" ] || fail "--check lists: $(head -3 "$work/out")"
stderr_has "不明的类别 TfrxOLEView"
for bad in "--check --pdf a.pdf" "--check --pages 1"; do
    # shellcheck disable=SC2086
    expect 2 $bad
done

# No database: 3, with the engine's message; also a file that is no database.
expect 3 --db nowhere.mdb --pdf x.pdf
stderr_has "nowhere.mdb"
echo "not a database" >"$s/junk.mdb"
expect 3 --db junk.mdb --statistics
mkdir -p "$work/nodb"
expect 3 -C "$work/nodb" --pdf x.pdf
[ ! -e "$work/nodb/x.pdf" ] || fail "an output was written without a database"
# --db names the database in another folder; the totals are the sample's.
expect 0 -C "$work/nodb" --db "$s/mzsf.mdb" --statistics
cmp -s "$work/out" "$work/stats.tsv" || fail "--db gives other totals"

# Output that cannot be made or written: 4.
expect 4 --pdf "$work/nowhere/x.pdf"
echo "garbage" >"$s/junk.fr3"
expect 4 --report junk.fr3 --pdf j.pdf
stderr_has "Invalid file format"
expect 4 --pdf x.pdf --pages 50
CUPS_SERVER=/nonexistent/cups.sock expect 4 --print
stderr_has "在你的系统没有安装打印机"

# --- printing -------------------------------------------------------------------------------------
if [ -n "${MZSF_TEST_PRINTER:-}" ] && [ -d "${MZSF_TEST_PDF_DIR:-}" ]; then
    before=$(ls "$MZSF_TEST_PDF_DIR" | wc -l)
    expect 0 --print "$MZSF_TEST_PRINTER"
    for _ in $(seq 200); do
        [ "$(ls "$MZSF_TEST_PDF_DIR" | wc -l)" -gt "$before" ] && break
        sleep 0.1
    done
    printed=$(ls -t "$MZSF_TEST_PDF_DIR"/*.pdf 2>/dev/null | head -1)
    if [ -n "$printed" ]; then
        sleep 0.5
        pdftotext "$printed" - | grep -q '门诊收费项目类型统计表' || fail "the printed PDF lacks the title"
        pdftotext "$printed" - | grep -qF "$(sed -n 2p "$work/expected" | cut -f2)" || fail "the printed PDF lacks the totals"
    else
        fail "the queue wrote no PDF"
    fi
    expect 4 --print no-such-queue
else
    echo "no test printer: --print to a queue not tried"
fi

[ "$(sha256sum "$s/mzsf.mdb")" = "$sum_before" ] || fail "the database file changed"
if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo ok
