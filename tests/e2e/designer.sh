#!/usr/bin/env bash
# The designer on a copy of examples/ under openbox: select every object, move them with the
# keys, save, quit; the saved file holds the move and nothing else, and the window program's
# report, built from it, prints the moved texts where they were moved to.
# Usage: designer.sh <mzsf-designer> <examples folder> <folder for screenshots> [<mzsf-report>]
set -uo pipefail
exe=$1
examples=$2
out=${3:-.}
report=${4:-}
source "$(dirname "$0")/lib.sh"

cp "$examples/mzsf.mdb" "$examples/123.fr3" "$work/"
cd "$work"
"$exe" >"$work/designer.log" 2>&1 &
app_pid=$!
win=$(wait_window '123.fr3 - 报表设计') || fail "the designer did not open"
xdotool windowactivate --sync "$win" 2>/dev/null
sleep 0.5
import -window root "$out/e2e-designer.png"
# Everything on the page, ten pixels to the right, one step at a time, then saved.
xdotool key --window "$win" --clearmodifiers ctrl+a
for _ in $(seq 10); do xdotool key --window "$win" --clearmodifiers Right; done
sleep 0.3
import -window root "$out/e2e-designer-moved.png"
xdotool key --window "$win" --clearmodifiers ctrl+s
sleep 0.5
xdotool key --window "$win" --clearmodifiers ctrl+q
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the designer did not end"
wait "$app_pid"; code=$?; app_pid=
[ "$code" -eq 0 ] || fail "the designer ended with exit code $code"

# Memo1 had no Left (0) and Memo3 was at 113.3859: both ten to the right now.
grep -o 'Name="Memo1"[^>]*' 123.fr3 | grep -q ' Left="10"' || fail "Memo1 did not move: $(grep -o 'Name="Memo1"[^>]*' 123.fr3)"
grep -o 'Name="Memo3"[^>]*' 123.fr3 | grep -q ' Left="123.3859"' || fail "Memo3 did not move: $(grep -o 'Name="Memo3"[^>]*' 123.fr3)"
# Nothing else changed: the other lines are the original's.
changed=$(diff <(sed 's/ Left="[^"]*"//' "$examples/123.fr3") <(sed 's/ Left="[^"]*"//' 123.fr3) | grep -c '^[<>]')
[ "$changed" -eq 0 ] || fail "more than the positions changed: $(diff "$examples/123.fr3" 123.fr3 | head)"

if [ -n "$report" ]; then
    # The program's report over the saved file: the title stands 10 px (7.5 pt) further right.
    x_of() { pdftotext -bbox "$1" - | grep -m1 '门诊收费项目类型统计表' | sed 's/.*xMin="\([0-9.]*\)".*/\1/'; }
    (mkdir -p before && cp "$examples/123.fr3" mzsf.mdb before/ && cd before && "$report" --pdf out.pdf >/dev/null 2>&1) || fail "the report of the original did not build"
    "$report" --pdf moved.pdf >/dev/null 2>&1 || fail "the report of the saved file did not build"
    before=$(x_of before/out.pdf) after=$(x_of moved.pdf)
    awk -v a="$before" -v b="$after" 'BEGIN { d = b - a; exit !(d > 7 && d < 8) }' ||
        fail "the printed title moved from $before to $after"
fi
echo "ok"
