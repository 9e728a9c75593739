#!/usr/bin/env bash
# One screenshot from the tray to a saved PNG, through the real program under
# openbox with the tray on a private session bus: a left click with no delay,
# then "Delay: 3 s" and "Screenshot area" from the menu. Each capture child
# shows the overlay after its wait, a drag crops, an arrow and a text are
# drawn, Ctrl+S saves into Pictures and says so, Escape ends the child with
# status 0 and the tray reaps it; Quit ends the tray with status 0.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"
cd "$SCRATCH"

start_xvfb 1280x720x24
start_openbox

# The desktop: blue left of x = 640, green right of it, so that the saved
# crop shows where it was taken.
BLUE='srgb(51,102,170)' GREEN='srgb(51,170,102)' RED='srgb(230,50,50)'
convert -size 640x720 xc:"$BLUE" xc:"$GREEN" +append root.png
display -window root root.png || true # it reports 1 even when the backdrop is set
pixel() { convert "$1" -alpha off -format "%[pixel:p{$2,$3}]" info:; }
root_set() { import -window root shot.png && [ "$(pixel shot.png 100 100) $(pixel shot.png 1200 700)" = "$BLUE $GREEN" ]; }
wait_for "the desktop pattern" root_set

# WxH+X+Y of the pixels of one colour, and how many there are.
colour_box() { convert "$1" -alpha off -fuzz 3% -fill black +opaque "$2" -format '%@' info:; }
colour_count() {
  convert "$1" -alpha off -fuzz 3% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Each channel within one of what C · 125 / 255 gives.
darkened_as() {
  local r g b er eg eb
  IFS='(,)' read -r _ r g b <<<"$1"
  IFS='(,)' read -r _ er eg eb <<<"$2"
  for pair in "$r $er" "$g $eg" "$b $eb"; do
    set -- $pair
    [ $(($1 - $2 * 125 / 255)) -ge -1 ] && [ $(($1 - $2 * 125 / 255)) -le 1 ] || return 1
  done
}
overlay_darkened() {
  import -window root dark.png &&
    darkened_as "$(pixel dark.png 100 100)" "$BLUE" && darkened_as "$(pixel dark.png 1200 700)" "$GREEN"
}
# Width in pixels of the white text of the status line.
status_width() {
  import -window "$1" status.png
  convert status.png -gravity south -crop x28+0+0 +repage -colorspace gray -threshold 50% -trim -format '%w' info:
}
# The width of TEXT in DejaVu Sans, fontconfig's sans-serif here; the editor's
# size of it follows from the first status line.
label_width() { convert -font DejaVu-Sans -pointsize 13 label:"$1" -trim -format '%w' info:; }

# A process's state letter and, once it is a zombie, its wait status.
state_and_status() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $1, $50 }'; }

saved_file() { compgen -G "$HOME/Pictures/lumenkite-*.png"; }

start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 0
start_tray
wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"

# road DELAY COMMAND...: COMMAND asks the tray for an area capture; the rest
# of the road, down to the child being reaped.
road() {
  local delay=$1 started child elapsed_ms win
  shift
  rm -rf "$HOME/Pictures"
  started=$(date +%s%N)
  "$@" >/dev/null
  wait_for "a capture child" tray_child
  child=$(tray_child)
  expect_eq "capture arguments" "capture --mode area --delay $delay" "$(child_args "$child")"

  # The overlay comes after delay seconds and the 300 ms settle, not before.
  local wait_ms=$((delay * 1000 + 300)) deadline=$(($(date +%s) + delay + 20))
  win=""
  until win=$(xdotool search --onlyvisible --class '^lumenkite$' 2>/dev/null | head -n1) && [ -n "$win" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "no overlay window after $delay s"
    sleep 0.02
  done
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  [ "$elapsed_ms" -ge "$wait_ms" ] || fail "the overlay came after $elapsed_ms ms, before its $wait_ms ms"
  [ "$elapsed_ms" -le $((wait_ms + 3000)) ] || fail "the overlay came after $elapsed_ms ms, long after its $wait_ms ms"
  echo "overlay after $elapsed_ms ms (wait $wait_ms ms)"
  wait_for "the darkened screen" overlay_darkened
  wait_for "the hint" overlay_hint_shown

  # 400 x 150 pixels across the border of the two halves, a step per event: the
  # editor opens at its smallest, where the crop has room at scale 1.
  xdotool mousemove 540 200
  sleep 0.1
  xdotool mousedown 1
  for p in "600 260" "800 300" "940 350"; do
    sleep 0.1
    xdotool mousemove $p
  done
  sleep 0.1
  xdotool mouseup 1
  wait_for "the framed editor" sh -c "xprop -id $win _NET_FRAME_EXTENTS | grep -q '= [1-9]'"
  xdotool windowactivate --sync "$win" 2>/dev/null || true

  # Where the crop is shown: 100 pixels of blue, then 300 of green.
  crop_shown() {
    import -window "$win" editor.png &&
      [ "$(colour_box editor.png "$BLUE" | cut -d+ -f1)" = 100x150 ] &&
      [ "$(colour_box editor.png "$GREEN" | cut -d+ -f1)" = 300x150 ]
  }
  WAIT_INFO="colour_box editor.png $BLUE" wait_for "the crop in the editor" crop_shown
  local cx cy
  IFS='x+' read -r _ _ cx cy <<<"$(colour_box editor.png "$BLUE")"
  local wx wy
  IFS='x+' read -r _ _ wx wy <<<"$(geometry "$win")"
  local before_px before_text="400 × 150 px"
  before_px=$(status_width "$win")

  # The Arrow button by its icon's colour in the toolbar's first line (Close, on
  # the second, has the same red); Text is four buttons of 40 points
  # further, Select three before. A chosen tool's button takes Select's fill.
  local ax aw
  IFS='x+' read -r aw _ ax _ <<<"$(convert editor.png -crop 320x48+0+0 +repage -alpha off -fuzz 4% \
    -fill black +opaque 'rgb(240,90,90)' -format '%@' info:)"
  [ "${aw:-0}" -ge 10 ] && [ "$aw" -le 32 ] || fail "no Arrow button in the toolbar"
  local arrow_x=$((ax + aw / 2)) chosen_fill
  chosen_fill=$(pixel editor.png $((arrow_x - 120 - 12)) 20)
  chosen() { import -window "$win" editor.png && [ "$(pixel editor.png $(($1 - 12)) 20)" = "$chosen_fill" ]; }
  # red_in X Y W H: red pixels shown in that part of the crop.
  red_in() {
    import -window "$win" editor.png &&
      convert editor.png -crop "$3x$4+$((cx + $1))+$((cy + $2))" +repage shown.png &&
      [ "$(colour_count shown.png "$RED")" -ge "$5" ]
  }
  shown_text_box() {
    import -window "$win" editor.png &&
      convert editor.png -crop "60x40+$((cx + 140))+$((cy + 100))" +repage shown.png &&
      [ "$(colour_count shown.png "$GREEN")" -lt 2400 ]
  }

  xdotool mousemove $((wx + arrow_x)) $((wy + 32)) click 1
  wait_for "the Arrow tool" chosen "$arrow_x"
  xdotool mousemove $((wx + cx + 150)) $((wy + cy + 20))
  sleep 0.1
  xdotool mousedown 1
  for i in 1 2 3 4; do
    sleep 0.05
    xdotool mousemove $((wx + cx + 150 + 50 * i)) $((wy + cy + 20 + 15 * i))
  done
  sleep 0.1
  xdotool mouseup 1
  wait_for "the arrow on the canvas" red_in 140 10 220 75 400
  xdotool mousemove $((wx + arrow_x + 160)) $((wy + 32)) click 1
  wait_for "the Text tool" chosen $((arrow_x + 160))
  xdotool mousemove $((wx + cx + 150)) $((wy + cy + 115)) click 1
  wait_for "the text box" shown_text_box
  xdotool type --delay 30 Road
  xdotool key Return
  wait_for "the text on the canvas" red_in 140 100 120 50 60
  xdotool key ctrl+s

  wait_for "the saved file" saved_file
  local saved
  saved=$(saved_file)
  [[ $(basename "$saved") =~ ^lumenkite-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "saved as $saved"
  # The name is the local time of the save.
  local stamp=${saved##*/lumenkite-}
  stamp=${stamp%.png}
  local saved_at
  saved_at=$(date -d "${stamp:0:4}-${stamp:4:2}-${stamp:6:2} ${stamp:9:2}:${stamp:11:2}:${stamp:13:2}" +%s)
  [ $(($(date +%s) - saved_at)) -le 10 ] && [ $(($(date +%s) - saved_at)) -ge 0 ] || fail "time in the name: $stamp"

  # "Saved PATH" in the status line: as wide as that text is, measured by
  # the first line's scale.
  local expected=$(($(label_width "Saved $saved") * before_px / $(label_width "$before_text")))
  status_says_saved() {
    local now
    now=$(status_width "$win")
    [ $((now - expected)) -le $((expected / 25)) ] && [ $((expected - now)) -le $((expected / 25)) ]
  }
  WAIT_INFO="status_width $win" wait_for "\"Saved $saved\" ($expected pixels wide, was $before_px)" status_says_saved

  # The PNG: the crop's size and place, the arrow and the text in the colour.
  expect_eq "saved image" "PNG 400x150" "$(identify -format '%m %wx%h' "$saved")"
  cp "$saved" saved.png
  expect_eq "left of the border" "$BLUE" "$(pixel saved.png 50 150)"
  expect_eq "right of the border" "$GREEN" "$(pixel saved.png 380 140)"
  convert saved.png -crop 400x95+0+0 +repage arrow.png
  convert saved.png -crop 400x55+0+95 +repage text.png
  local w h x y
  IFS='x+' read -r w h x y <<<"$(colour_box arrow.png "$RED")"
  [ "$w" -ge 195 ] && [ "$w" -le 215 ] && [ "$h" -ge 55 ] && [ "$h" -le 75 ] &&
    [ "$x" -ge 140 ] && [ "$x" -le 152 ] && [ "$y" -ge 10 ] && [ "$y" -le 22 ] || fail "the arrow's pixels: $w x $h + $x + $y"
  [ "$(colour_count arrow.png "$RED")" -ge 400 ] || fail "the arrow is too thin"
  IFS='x+' read -r w h x y <<<"$(colour_box text.png "$RED")"
  [ "$w" -ge 40 ] && [ "$w" -le 90 ] && [ "$h" -ge 12 ] && [ "$h" -le 30 ] &&
    [ "$x" -ge 148 ] && [ "$x" -le 160 ] || fail "the text's pixels: $w x $h + $x + $y"
  [ "$(colour_count text.png "$RED")" -ge 60 ] || fail "the text is too thin"

  # Escape: with the tray stopped, the child stays a zombie whose status can be read.
  kill -STOP "$TRAY_PID"
  xdotool key Escape
  local state=""
  for _ in $(seq 1 200); do
    state=$(state_and_status "$child" 2>/dev/null) || break
    [ "${state%% *}" = Z ] && break
    sleep 0.05
  done
  kill -CONT "$TRAY_PID"
  expect_eq "the child after Escape (state, wait status)" "Z 0" "$state"
  wait_for "the tray to reap the child" sh -c "! test -e /proc/$child"
  [ -z "$(tray_child)" ] || fail "the tray still has a child: $(tray_child)"
}

# A left click with the configured delay 0.
road 0 item_call Activate 0 0

# The menu's 3-second delay, then "Screenshot area".
menu_click "$(menu_id 'Delay: 3 s')"
wait_for "the tooltip with 3 s" sh -c "gdbus call --session -d $ITEM -o /StatusNotifierItem \
  -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip | grep -q 'delay: 3 s'"
road 3 menu_click "$(menu_id 'Screenshot area')"

menu_click "$(menu_id Quit)"
status=0
wait "$TRAY_PID" || status=$?
expect_eq "exit status after Quit" 0 "$status"
expect_eq "configuration" "delay = 0" "$(cat "$XDG_CONFIG_HOME/lumenkite/config.toml")"
# The captures write their errors here too.
expect_eq "standard error of the tray and its children" "" "$(cat "$SCRATCH/tray.err")"
echo "road: ok"
