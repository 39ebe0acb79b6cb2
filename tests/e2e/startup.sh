#!/usr/bin/env bash
# Starts the program in an empty folder under openbox: without mzsf.mdb one error box comes
# up before the window; after OK the window opens at its stored place and size under its
# caption; closing it ends the program with exit code 0.
# Usage: startup.sh <mzsf executable> <folder for screenshots>
set -uo pipefail
exe=$1
out=${2:-.}
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
for tool in openbox xdotool xprop xwininfo import; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
xdpyinfo >/dev/null 2>&1 || { echo "display $DISPLAY not reachable: skipped"; exit 77; }

work=$(mktemp -d)
wm_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; import -window root "$out/e2e-failure.png" 2>/dev/null; exit 1; }

# Our own window manager unless one runs already.
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi

# Waits for a visible window whose name matches; prints its id.
wait_window() {
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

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

xdotool windowactivate --sync "$win" 2>/dev/null
xdotool key --window "$win" --clearmodifiers alt+F4
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$app_pid"
code=$?
app_pid=
[ "$code" -eq 0 ] || fail "exit code $code"
echo "ok"
