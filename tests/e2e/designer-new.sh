#!/usr/bin/env bash
# The designer in a folder with the database and no 123.fr3, under openbox: it starts with a new
# report; a memo is drawn over the title band with the text tool (Insert ▸ 文本), typed in the
# editor a double-click opens, saved with Ctrl+S as 123.fr3; mzsf-report prints it and the
# report's total.
# Usage: designer-new.sh <mzsf-designer> <examples folder> <folder for screenshots> [<mzsf-report>]
set -uo pipefail
exe=$1
examples=$2
out=${3:-.}
report=${4:-}
source "$(dirname "$0")/lib.sh"

cp "$examples/mzsf.mdb" "$work/"
cd "$work"
"$exe" >"$work/designer-new.log" 2>&1 &
app_pid=$!
win=$(wait_window '123.fr3 - 报表设计') || fail "the designer did not start without 123.fr3"
xdotool windowactivate --sync "$win" 2>/dev/null
# The title band is the topmost area in the bands' pale blue, once the page is drawn.
cat >"$work/band.py" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
# P6 header: magic, width, height, maximum, then the pixels.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pos += 1
w, h = int(fields[1]), int(fields[2])
# A run of 40 pixels of the band's fill: nothing else on the screen has it.
run = bytes((0xF4, 0xF7, 0xFB)) * 40
for y in range(h):
    row = data[pos + y * w * 3: pos + (y + 1) * w * 3]
    x = row.find(run)
    while x >= 0 and x % 3:
        x = row.find(run, x + 1)
    if x >= 0:
        print(x // 3, y)
        sys.exit(0)
print(0, 0)
PY
bx=0 by=0
for _ in $(seq 20); do
    sleep 0.5
    import -window root -depth 8 "$work/new.ppm"
    read -r bx by < <(python3 "$work/band.py" "$work/new.ppm")
    [ "$bx" -gt 0 ] && break
done
import -window root "$out/e2e-designer-new.png"
[ "$bx" -gt 0 ] || fail "no band on the new report's page"
# Insert ▸ 文本 with its letter, then the memo's rectangle dragged in the band.
xdotool key --window "$win" --clearmodifiers alt+i
sleep 0.3
xdotool key --clearmodifiers t
sleep 0.3
xdotool mousemove $((bx + 40)) $((by + 10)) mousedown 1
xdotool mousemove $((bx + 120)) $((by + 20))
xdotool mousemove $((bx + 200)) $((by + 30)) mouseup 1
sleep 0.3
xdotool mousemove $((bx + 120)) $((by + 20)) click --repeat 2 --delay 80 1
sleep 0.8
editor=$(wait_window '文本 - ') || fail "no text editor on a double-click"
xdotool type --window "$editor" --delay 30 'Cash desk e2e'
xdotool key --window "$editor" --clearmodifiers ctrl+Return
sleep 0.5
import -window root "$out/e2e-designer-new-typed.png"
xdotool key --window "$win" --clearmodifiers ctrl+s
sleep 0.5
xdotool key --window "$win" --clearmodifiers ctrl+q
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the designer with the new report did not end"
wait "$app_pid"; code=$?; app_pid=
[ "$code" -eq 0 ] || fail "the designer with the new report ended with exit code $code"
[ -f 123.fr3 ] || fail "the new report was not saved as 123.fr3"
grep -q 'Text="Cash desk e2e"' 123.fr3 || fail "the typed text is not in the saved report: $(grep -o 'Name="Memo[^>]*' 123.fr3 | tail -3)"
if [ -n "$report" ]; then
    "$report" --pdf new.pdf >"$work/report-new.log" 2>&1 || fail "the new report did not build"
    pdftotext new.pdf - | grep -q 'Cash desk e2e' || fail "the typed memo is not printed: $(pdftotext new.pdf - | head -5)"
    pdftotext new.pdf - | grep -q '合计' || fail "the new report's total is not printed"
fi
echo "ok"
