#!/usr/bin/env bash
# Where the framed editor lands after the crop, under openbox: its frame (not
# its content) at the point the overlay asks for, at 1.0 and 1.5 pixels per
# point, and never above y 30.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

# frame_of WIN: the frame's top-left as X,Y, from the client's place and the frame extents.
frame_of() {
  local cx cy fl ft
  IFS='x+' read -r _ _ cx cy <<<"$(geometry "$1")"
  IFS=', ' read -r fl _ ft _ <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | cut -d= -f2)"
  echo "$((cx - fl)),$((cy - ft))"
}

WATCH=${LUMENKITE_BUILD_DIR:?}/tests/screen_watch
[ -x "$WATCH" ] || fail "missing $WATCH"

# placed SCREEN DPI FROM TO SIZE FRAME: a drag from FROM to TO (pixels)
# gives an editor of SIZE pixels with its frame at FRAME, showing the crop
# pixel for pixel.
placed() {
  local screen=$1 dpi=$2 from=$3 to=$4 size=$5 frame=$6
  start_xvfb "$screen"
  start_openbox
  local wm=$WM_PID
  echo "Xft.dpi: $dpi" | xrdb -merge
  # Grey, and blue exactly where the drag goes.
  IFS=x read -r sw sh _ <<<"$screen"
  IFS=, read -r fx fy <<<"$from"
  IFS=, read -r tx ty <<<"$to"
  convert -size "${sw}x$sh" xc:'#808080' -fill '#0000ff' -draw "rectangle $fx,$fy $((tx - 1)),$((ty - 1))" root.png
  display -window root root.png || true
  for i in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window && break; sleep 0.05; done
  local pid win
  start_area_capture
  xdotool mousemove ${from/,/ }
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mousemove ${to/,/ }
  sleep 0.1
  xdotool mousemove ${to/,/ }
  sleep 0.1
  xdotool mouseup 1
  sized() { geometry "$win" | grep -q "^$size+"; }
  WAIT_INFO="geometry $win" wait_for "the editor of $size" sized
  wait_for "decorations" sh -c "xprop -id $win _NET_FRAME_EXTENTS | grep -q '= [1-9]'"
  sleep 0.3
  expect_eq "frame of the editor on $screen at dpi $dpi dragged from $from" "$frame" "$(frame_of "$win")"
  # Scaled down even slightly, the crop's edges would blend with the grey.
  import -window "$win" -depth 8 editor.ppm
  IFS=x read -r ww wh <<<"$size"
  expect_eq "pure blue pixels in the editor on $screen at dpi $dpi" "$(((tx - fx) * (ty - fy)))" \
    "$("$WATCH" count editor.ppm 0 0 "$ww" "$wh" 0 5 0 5 250 255)"
  kill "$pid" "$wm" "$XVFB_PID"
  wait "$pid" "$wm" "$XVFB_PID" 2>/dev/null || true
}

# 400 x 200 points dragged from (300, 200): 640 points wide, where the
# toolbar takes two lines, so 200 + 130 + 36 points high; 60 above.
placed 1920x1080x24 96 300,200 700,400 640x366 300,140
# A selection 20 points from the top: never above 30.
placed 1920x1080x24 96 300,20 700,220 640x366 300,30
# The same drags at 1.5 pixels per point.
placed 1920x1080x24 144 450,300 1050,600 960x549 450,210
placed 1920x1080x24 144 450,30 1050,330 960x549 450,45
# 3840 x 2160 at 1.5: the drag from (100, 200) to (500, 400) points.
placed 3840x2160x24 144 150,300 750,600 960x549 150,210
# 1000 points wide: the canvas frame's margins, the toolbar on one row.
placed 1920x1080x24 96 300,200 1300,400 1016x330 300,140

echo "editor placement: ok"
