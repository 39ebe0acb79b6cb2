#!/usr/bin/env bash
# Starts the program in an empty folder under openbox: without mzsf.mdb one error box comes
# up before the window; after OK the window opens at its stored place and size under its
# caption; closing it ends the program with exit code 0.
# Usage: startup.sh <mzsf executable> <folder for screenshots>
set -uo pipefail
exe=$1
out=${2:-.}
source "$(dirname "$0")/lib.sh"

cd "$work"
"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

# No database here: the standard error display comes first, captioned with the title.
box=$(wait_window '^mzsf$') || fail "no error box before the window"
[ -z "$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null)" ] ||
    fail "the window was shown before the error box was answered"
import -window root "$out/e2e-error-box.png"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key --window "$box" --clearmodifiers Return

win=$(wait_window '^Form1$') || fail "the window did not open"
sleep 0.5
import -window root "$out/e2e-window.png"

# The stored outer geometry: 172, 114, 544 x 375, frame included.
read -r fl fr ft fb < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
x=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
w=$(xwininfo -id "$win" | awk '/Width:/ {print $2}')
h=$(xwininfo -id "$win" | awk '/Height:/ {print $2}')
outer="$((x - fl)),$((y - ft)) $((w + fl + fr))x$((h + ft + fb))"
echo "outer frame: $outer"
[ "$outer" = "172,114 544x375" ] || fail "window at $outer, expected 172,114 544x375"
xprop -id "$win" WM_CLASS | grep -q '"mzsf"' || fail "window class is not the title"

close_and_expect_exit_zero "$win"
echo "ok"
