#!/usr/bin/env bash
# Started where no display can be opened, the program says in one line that it needs a
# graphical session and ends with exit code 1, instead of the toolkit's abort.
# Usage: nodisplay.sh <mzsf executable>
set -uo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
# No display at all, and one that names a server nobody runs.
for display in "" ":97"; do
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XAUTHORITY DISPLAY="$display" \
        "$exe" >"$work/out" 2>"$work/err" </dev/null
    code=$?
    lines=$(cat "$work/out" "$work/err" | wc -l)
    if [ "$code" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q 'graphical session' "$work/err"; then
        echo "FAIL with DISPLAY='$display': exit code $code, output:"
        cat "$work/out" "$work/err"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "ok"
exit "$status"
