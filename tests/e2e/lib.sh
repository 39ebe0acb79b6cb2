# Shared by the end-to-end scripts: checks the display and tools, starts a window manager,
# and offers wait_window, fail and finish. Expects $exe and $out to be set.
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


# Closes the window with the keyboard's close command and checks the exit code is 0.
close_and_expect_exit_zero() {
    xdotool windowactivate --sync "$1" 2>/dev/null
    xdotool key --window "$1" --clearmodifiers alt+F4
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after its window was closed"
    wait "$app_pid"
    code=$?
    app_pid=
    [ "$code" -eq 0 ] || fail "exit code $code"
}
