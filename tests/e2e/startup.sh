#!/usr/bin/env bash
# Starts the program in an empty folder under openbox: without mzsf.mdb one error box comes
# up before the window, a fixed dialog that does not stay minimised; after OK the window
# opens at its stored place and size under its caption; closing it ends the program with
# exit code 0.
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

# A dialog of a fixed size with a close button only: its Motif hints ask for neither
# minimise nor maximise, and the window manager allows neither maximising nor resizing.
xprop -id "$box" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_DIALOG' ||
    fail "the error box is not a dialog"
actions=$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS)
case $actions in *MAXIMIZE* | *ACTION_RESIZE*) fail "the error box may be maximised or resized: $actions" ;; esac
read -r _ mwm_functions mwm_decorations _ < <(xprop -id "$box" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')
(( (mwm_functions & 0x18) == 0 && (mwm_decorations & 0x60) == 0 )) ||
    fail "the error box asks for minimise or maximise: functions $mwm_functions, decorations $mwm_decorations"
# A window manager that minimises it anyway gets it straight back: the program waits for it.
xdotool windowminimize "$box"
sleep 0.5
for _ in $(seq 50); do
    xprop -id "$box" WM_STATE | grep -q 'state: Normal' && break
    sleep 0.1
done
xprop -id "$box" WM_STATE | grep -q 'state: Normal' || fail "the minimised error box stayed away"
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
# Start-up work on other threads must leave the application to the main thread.
! grep -q "not created in the main() thread" "$work/app.log" || fail "the application was made on another thread"
echo "ok"
