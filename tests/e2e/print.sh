#!/usr/bin/env bash
# In a copy of examples/ under openbox: "统计" fills the grid, "打印" opens the maximised
# preview of 123.fr3 over those totals; closing the preview returns to the window, and
# closing the window ends the program with exit code 0.
# Usage: print.sh <mzsf executable> <examples folder> <folder for screenshots>
set -uo pipefail
exe=$1
examples=$2
out=${3:-.}
source "$(dirname "$0")/lib.sh"

cp "$examples/mzsf.mdb" "$examples/123.fr3" "$work/"
sum_before=$(sha256sum "$work/mzsf.mdb")
cd "$work"
"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

win=$(wait_window '^Form1$') || fail "the window did not open"
[ -z "$(xdotool search --onlyvisible --name '^mzsf$' 2>/dev/null)" ] ||
    fail "an error box came up although the database is there"
xdotool windowactivate --sync "$win" 2>/dev/null

# Button1 and Button2 are 75 x 25 at 360,40 and 360,80 of the client area.
xdotool mousemove --window "$win" 397 52 click 1
sleep 1
import -window root "$out/e2e-statistics.png"
xdotool mousemove --window "$win" 397 92 click 1

preview=$(wait_window '统计') || fail "the preview did not open"
sleep 1
import -window root "$out/e2e-preview.png"
xprop -id "$preview" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT ||
    fail "the preview is not maximised"
# Modal: the main window accepts no input while the preview is open.
xprop -id "$preview" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "the preview is not modal"

xdotool windowactivate --sync "$preview" 2>/dev/null
xdotool key --window "$preview" --clearmodifiers Escape
for _ in $(seq 50); do
    [ -z "$(xdotool search --onlyvisible --name '统计' 2>/dev/null)" ] && break
    sleep 0.1
done
[ -z "$(xdotool search --onlyvisible --name '统计' 2>/dev/null)" ] || fail "the preview did not close"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended with the preview"

close_and_expect_exit_zero "$win"
[ "$(sha256sum "$work/mzsf.mdb")" = "$sum_before" ] || fail "the database file changed"
echo "ok"
