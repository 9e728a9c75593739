#!/usr/bin/env bash
# An area capture in the real window under Xvfb and openbox: the overlay
# covers the screen borderless and on top, a drag crops, the window comes
# back framed around the crop and shows it, and Escape ends the process
# with status 0. Escape on the overlay ends it at once.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

start_xvfb 1280x720x24
start_openbox

# The root shows four quadrants meeting at (640, 360).
convert -size 640x360 xc:'#ff0000' xc:'#00ff00' +append top.png
convert -size 640x360 xc:'#0000ff' xc:'#ffff00' +append bottom.png
convert top.png bottom.png -append root.png
# display sets the root's background and then exits with status 1.
display -window root root.png || true
sleep 0.3
expect_eq "root pattern" "srgb(255,0,0) srgb(255,255,0)" \
  "$(import -window root png:- | convert - -format '%[pixel:p{100,100}] %[pixel:p{1200,700}]' info:)"

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# trimmed box of the pixels of one colour: WxH+X+Y
colour_box() { convert "$1" -alpha off -fuzz 3% -fill black +opaque "$2" -format '%@' info:; }

"$BIN" capture --settle 0 >out 2>err &
pid=$!
track "$pid"
wait_for "the overlay window" editor_window
win=$(editor_window)
darkened() { test "$(import -window root png:- | convert - -format '%[pixel:p{100,100}]' info:)" = "srgb(125,0,0)"; }
wait_for "the overlay on screen" darkened
# The screen shows darkened at once; the hint comes with the renderer's first frame.
hint_shown() {
  test "$(import -window root png:- | convert - -crop 640x60+320+330 +repage -fill black +opaque white \
    -format '%[fx:maxima.r]' info:)" = 1
}
wait_for "the hint" hint_shown

expect_eq "overlay geometry" "1280x720+0+0" "$(geometry "$win")"
expect_eq "overlay class" 'WM_CLASS(STRING) = "lumenkite", "lumenkite"' "$(xprop -id "$win" WM_CLASS)"
xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "overlay not on top: $(xprop -id "$win" _NET_WM_STATE)"
expect_eq "overlay without decorations" "0x0" "$(xprop -id "$win" _MOTIF_WM_HINTS | awk -F', ' '{print $3}')"
# Darkened by black at alpha 130: 255 * 125 / 255.
import -window root shot1.png
expect_eq "darkened red" "srgb(125,0,0)" "$(pixel shot1.png 100 100)"
expect_eq "darkened yellow" "srgb(125,125,0)" "$(pixel shot1.png 1200 700)"

# Drag out 80 x 80 points around the meeting point, a step per event.
xdotool mousemove 600 320
sleep 0.1
xdotool mousedown 1
for p in "620 340" "650 370" "680 400"; do
  sleep 0.1
  xdotool mousemove $p
done
sleep 0.2
import -window root shot2.png
expect_eq "inside the selection" "srgb(255,0,0)" "$(pixel shot2.png 610 330)"
expect_eq "outside the selection" "srgb(125,0,0)" "$(pixel shot2.png 590 300)"
xdotool mouseup 1

# 80 x 80 pixels: the editor gets 640 x (80 + 130 raised to 320), 60 above.
framed() { geometry "$win" | grep -q '^640x320+'; }
WAIT_INFO="geometry $win" wait_for "the framed editor" framed
wait_for "decorations" sh -c "xprop -id $win _NET_FRAME_EXTENTS | grep -q '= [1-9]'"
# The outer position asked for is (600, 260): the frame's top-left lands there.
sleep 0.3
IFS='x+' read -r _ _ cx cy <<<"$(geometry "$win")"
IFS=', ' read -r fl _ ft _ <<<"$(xprop -id "$win" _NET_FRAME_EXTENTS | cut -d= -f2)"
expect_eq "the editor's frame" "600,260" "$((cx - fl)),$((cy - ft))"
if xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; then fail "editor still on top"; fi
sleep 0.3
import -window "$win" editor.png
# The crop is shown at scale 1, centred on whole pixels: each quarter is
# exactly 40 x 40 pixels, and the canvas shows the crop pixel for pixel.
quarter() {
  local box w h x y
  box=$(colour_box editor.png "$1")
  IFS='x+' read -r w h x y <<<"$box"
  [ "$w" = 40 ] && [ "$h" = 40 ] || fail "quarter $1 is $box"
  echo "$x $y"
}
read -r rx ry <<<"$(quarter '#ff0000')"
read -r gx gy <<<"$(quarter '#00ff00')"
read -r bx by <<<"$(quarter '#0000ff')"
read -r yx yy <<<"$(quarter '#ffff00')"
near() { [ $(( $1 - $2 )) -ge 39 ] && [ $(( $1 - $2 )) -le 41 ] || fail "$3: $1 - $2"; }
near "$gx" "$rx" "green right of red"
near "$by" "$ry" "blue below red"
near "$yx" "$bx" "yellow right of blue"
near "$yy" "$gy" "yellow below green"
[ $((gy - ry)) -le 1 ] && [ $((bx - rx)) -le 1 ] && [ $((bx - rx)) -ge -1 ] || fail "quarters not aligned"
# Centred in the window below the toolbar.
[ "$rx" -ge 278 ] && [ "$rx" -le 281 ] || fail "crop not centred: x $rx"
convert root.png -crop 80x80+600+320 +repage crop.png
convert editor.png -crop "80x80+$rx+$ry" +repage shown.png
expect_eq "pixels differing from the crop" 0 "$(compare -metric AE crop.png shown.png null: 2>&1 || true)"

xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool mousemove 900 600
sleep 0.1
xdotool key Escape
status=0
for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
wait "$pid" || status=$?
expect_eq "exit status after Escape" 0 "$status"
expect_eq "standard output" "grabbed" "$(cat out)"

# Escape in the editor window ends the process $pid with status 0.
escape_ends_it() {
  xdotool windowactivate --sync "$(editor_window)" 2>/dev/null || true
  xdotool key Escape
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  status=0
  wait "$pid" || status=$?
  expect_eq "$1" 0 "$status"
}

# Escape on the overlay closes at once.
"$BIN" capture --settle 0 >out 2>err &
pid=$!
track "$pid"
wait_for "the second overlay" editor_window
sleep 0.3
escape_ends_it "exit status of Escape on the overlay"
expect_eq "no files written" "" "$(find "$HOME" -name '*.png')"

# A desktop without any GL vendor changes nothing: the shell draws on the CPU.
__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json "$BIN" capture --settle 0 >out 2>err &
pid=$!
track "$pid"
wait_for "the overlay without EGL" editor_window
wait_for "the hint without EGL" hint_shown
expect_eq "darkened without EGL" "srgb(125,125,0)" "$(import -window root png:- | convert - -format '%[pixel:p{1200,700}]' info:)"
escape_ends_it "exit status without EGL"

# A full-screen capture opens straight into a normal window.
"$BIN" capture --mode screen --settle 0 >out 2>err &
pid=$!
track "$pid"
wait_for "the screen capture's window" editor_window
win=$(editor_window)
# 1100 x 760 asked; the window manager fits the height into this 720-pixel screen.
sized() { geometry "$win" | grep -q '^1100x'; }
WAIT_INFO="geometry $win" wait_for "the editor's size" sized
if xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; then fail "screen capture on top"; fi
xprop -id "$win" WM_NORMAL_HINTS | grep -q "minimum size: 640 by 400" || fail "minimum size: $(xprop -id "$win" WM_NORMAL_HINTS)"
kill "$pid"
wait "$pid" 2>/dev/null || true

echo "editor area: ok"
