#!/usr/bin/env bash
# A drag from the overlay's very top-left pixel starts there: GLFW drops the
# motion onto (0, 0), and the press must not be taken at the pointer's
# previous place. 3200 x 1080, dragged to the far corner.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

start_xvfb 3200x1080x24
start_openbox

hint_shown() {
  test "$(import -window root png:- | convert - -crop 640x60+1280+510 +repage -fill black +opaque white \
    -format '%[fx:maxima.r]' info:)" = 1
}

# crop_from X Y: the size of the image saved after a drag from (X, Y) to the far corner.
crop_from() {
  rm -rf "$HOME/Pictures"
  "$BIN" capture --settle 0 >out 2>err &
  local pid=$!
  track "$pid"
  wait_for "the overlay" editor_window
  WAIT_SECONDS=30 wait_for "the hint" hint_shown
  local win
  win=$(editor_window)
  xdotool mousemove 100 100
  sleep 0.1
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mousemove 1000 500
  sleep 0.1
  xdotool mousemove 3199 1079
  sleep 0.1
  xdotool mouseup 1
  wait_for "the framed editor" sh -c "xprop -id $win _NET_FRAME_EXTENTS | grep -q '= [1-9]'"
  sleep 0.3
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key ctrl+s
  wait_for "the saved file" sh -c "ls $HOME/Pictures/*.png"
  identify -format '%wx%h' "$HOME"/Pictures/*.png
  xdotool key Escape
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  wait "$pid" || true
}

expect_eq "crop from (0, 0)" 3199x1079 "$(crop_from 0 0)"
expect_eq "crop from (1, 0)" 3198x1079 "$(crop_from 1 0)"
expect_eq "crop from (0, 1)" 3199x1078 "$(crop_from 0 1)"

echo "overlay corner: ok"
