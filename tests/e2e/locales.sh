#!/usr/bin/env bash
# The window at 96 dpi under a Chinese, an English and a plain locale: the buttons answer at
# their designed places inside the client area (their font measures 13, so nothing was
# scaled), no scroll bar shows, and after "统计" the window, grid rows included, is the
# same picture in every locale.
# Usage: locales.sh <mzsf executable> <examples folder> <folder for screenshots>
set -uo pipefail
exe=$1
examples=$2
out=${3:-.}
locales=(C.UTF-8 en_US.UTF-8 zh_CN.UTF-8)

if [ $# -lt 4 ]; then
    # A locale that is not there would fall back to C and make the comparison say nothing.
    for loc in "${locales[@]:1}"; do
        locale -a 2>/dev/null | grep -qix "${loc%.UTF-8}.utf-\?8" ||
            { echo "$loc is not generated (scripts/setup.sh makes it): skipped"; exit 77; }
    done
    # Each locale on a display and window manager of its own, then the pictures side by side.
    for loc in "${locales[@]}"; do
        "$0" "$exe" "$examples" "$out" "$loc" || exit $?
    done
    base="$out/e2e-locale-${locales[0]}.png"
    for loc in "${locales[@]:1}"; do
        diff=$(compare -metric AE "$base" "$out/e2e-locale-$loc.png" null: 2>&1)
        [ "$diff" = 0 ] || { echo "FAIL: $loc: the window differs from ${locales[0]} in $diff pixels"; exit 1; }
    done
    echo "ok"
    exit 0
fi

loc=$4
source "$(dirname "$0")/lib.sh"
cp "$examples/mzsf.mdb" "$examples/123.fr3" "$work/"
cd "$work"
LANG="$loc" LC_ALL="$loc" "$exe" >"$work/app.log" 2>&1 &
app_pid=$!
win=$(wait_window '^Form1$') || fail "$loc: the window did not open"
xdotool windowactivate --sync "$win" 2>/dev/null
# Inner corners of the designed places: Button1 75 x 25 at 360,40, Button2 at 360,80. A
# window scaled by a taller font would have moved both away from these points.
xdotool mousemove --window "$win" 433 63 click 1
sleep 1
xdotool mousemove --window "$win" 300 10
sleep 0.3
import -window root -crop "$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print w "x" h "+" x "+" y}')" \
    +repage "$out/e2e-locale-$loc.png"
read -r w h < <(identify -format '%w %h' "$out/e2e-locale-$loc.png")
# Where scroll bars would be, along the right and bottom edges, only the window's face.
for strip in "14x$((h - 20))+$((w - 14))+0" "$((w - 20))x14+0+$((h - 14))"; do
    colours=$(convert "$out/e2e-locale-$loc.png" -crop "$strip" +repage -format '%k' info:)
    [ "$colours" -eq 1 ] || fail "$loc: a scroll bar or a control at the window's edge ($strip)"
done
# The statistics filled the grid.
[ "$(convert "$out/e2e-locale-$loc.png" -crop 320x120+96+176 +repage -format '%k' info:)" -gt 2 ] ||
    fail "$loc: 统计 did not answer at its designed place: the grid is empty"
# The preview is the program's other visible window (its title's encoding follows the
# locale, so it is found by the window class).
other_window() { xdotool search --onlyvisible --class '^mzsf$' 2>/dev/null | grep -vx "$win" | head -1; }
xdotool mousemove --window "$win" 362 82 click 1
preview=
for _ in $(seq 100); do
    preview=$(other_window)
    [ -n "$preview" ] && break
    sleep 0.1
done
[ -n "$preview" ] || fail "$loc: 打印 did not answer at its designed place"
sleep 0.5
xdotool windowactivate --sync "$preview" 2>/dev/null
xdotool key --window "$preview" --clearmodifiers Escape
for _ in $(seq 50); do
    [ -z "$(other_window)" ] && break
    sleep 0.1
done
close_and_expect_exit_zero "$win"
echo "$loc: ok"
