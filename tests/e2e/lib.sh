# Shared by the end-to-end scripts: starts a virtual display of the script's own with its own
# window manager, so a run neither depends on nor disturbs any other display (an outer
# DISPLAY is ignored), tears both down at exit, and offers wait_window, fail and
# close_and_expect_exit_zero. Expects $exe and $out to be set.
for tool in Xvfb openbox xdotool xprop xwininfo xdpyinfo import; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
stop() { # pid...: ends each and waits for it, so nothing of ours outlives the script
    for pid; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
    for pid; do [ -n "$pid" ] && wait "$pid" 2>/dev/null; done
}
cleanup() {
    stop "$app_pid"
    stop "$wm_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*"
    import -window root "$out/e2e-failure.png" 2>/dev/null
    for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -20 "$log"; }; done
    exit 1
}

# The server picks a free display number itself and writes it to fd 3 once it accepts
# connections.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
# -noreset: the server would otherwise reset when the probe below disconnects, and refuse
# whoever connects meanwhile.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(tr -dc 0-9 <"$work/display")
xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY not reachable"

# A fresh configuration folder, so no one's own openbox settings change how windows behave.
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    fail "openbox did not start on $DISPLAY"
echo "display $DISPLAY, openbox $wm_pid"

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
