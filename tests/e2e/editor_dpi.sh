#!/usr/bin/env bash
# An area capture at 1.5 pixels per point (Xft.dpi 144): the overlay still
# covers every pixel of the screen, and a 90 x 90 pixel crop opens an editor
# of 640 x 320 points, 960 x 480 pixels.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

start_xvfb 1280x720x24
start_openbox
echo "Xft.dpi: 144" | xrdb -merge
xsetroot -solid '#808080'
sleep 0.3

size() { geometry "$1" | cut -d+ -f1; }

"$BIN" capture --settle 0 >out 2>err &
pid=$!
track "$pid"
wait_for "the overlay window" editor_window
win=$(editor_window)
sleep 0.5
expect_eq "overlay geometry" "1280x720+0+0" "$(geometry "$win")"

xdotool mousemove 600 320
sleep 0.1
xdotool mousedown 1
for p in "620 340" "650 370" "690 410"; do
  sleep 0.1
  xdotool mousemove $p
done
sleep 0.2
xdotool mouseup 1
editor_size() { test "$(size "$win")" = "960x480"; }
wait_for "the editor at 960 x 480" editor_size
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "editor dpi: ok"
