#!/usr/bin/env bash
# The switch from the overlay to the editor after the crop, watched picture by
# picture: it goes from the overlay straight to the framed editor showing the
# crop, with no picture of the crop stretched over the window, no black one and
# none of the window moved with the overlay's pixels still in it.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"
WATCH=${LUMENKITE_BUILD_DIR:?}/tests/screen_watch
[ -x "$WATCH" ] || fail "missing $WATCH"

start_xvfb 1280x720x24
start_openbox
# Grey, with a red square that the selection takes in whole.
convert -size 1280x720 xc:'#808080' -fill '#ff0000' -draw 'rectangle 610,330 669,389' root.png
display -window root root.png || true

hint_shown() {
  test "$(import -window root png:- | convert - -crop 640x60+320+330 +repage -fill black +opaque white \
    -format '%[fx:maxima.r]' info:)" = 1
}
# count PPM X Y W H RMIN RMAX GMIN GMAX BMIN BMAX: pixels of the rectangle in those ranges.
count() { "$WATCH" count "$@"; }

for run in 1 2 3; do
  start_area_capture hint_shown
  xdotool mousemove 600 320
  sleep 0.1
  xdotool mousedown 1
  for p in "640 360" "680 400"; do
    sleep 0.1
    xdotool mousemove $p
  done
  # The selection on screen, the red square bright inside it, before watching.
  selection_shown() {
    import -window root -depth 8 selection.ppm && [ "$(count selection.ppm 610 330 60 60 250 255 0 5 0 5)" = 3600 ]
  }
  wait_for "the selection" selection_shown
  rm -rf frames
  mkdir frames
  "$WATCH" frames 1500 >watch.out &
  watcher=$!
  track "$watcher"
  wait_for "the watcher" grep -q ready watch.out
  xdotool mouseup 1
  wait "$watcher"
  framed() { geometry "$win" | grep -q '^640x320+'; }
  wait_for "the framed editor" framed
  IFS='x+' read -r ew eh ex ey <<<"$(geometry "$win")"
  frames=(frames/*.ppm)
  # Pictures to look at: LUMENKITE_KEEP_FRAMES=DIR keeps each run's.
  [ -z "${LUMENKITE_KEEP_FRAMES:-}" ] || cp -r frames "$LUMENKITE_KEEP_FRAMES/run$run"
  [ "${#frames[@]}" -ge 2 ] || fail "run $run: only ${#frames[@]} pictures"
  for f in "${frames[@]}"; do
    # Red under the darkening: the crop stretched over the overlay. The
    # overlay shows the red square undarkened inside the selection.
    red=$(count "$f" 0 0 1280 720 100 150 0 20 0 20)
    [ "$red" -le 50 ] || fail "run $run: $f shows the crop stretched ($red darkened red pixels)"
    black=$(count "$f" "$ex" "$ey" "$ew" "$eh" 0 2 0 2 0 2)
    [ "$black" -le $((ew * eh / 10)) ] || fail "run $run: $f is black where the editor is ($black pixels)"
    # Where the editor is, each picture shows either the overlay (darkened,
    # the red square bright inside the selection) or the editor's face (the
    # toolbar's buttons and the crop); anything else is stale pixels.
    dark=$(count "$f" "$ex" "$ey" "$ew" "$eh" 60 66 60 66 60 66)
    bright=$(count "$f" 610 330 60 60 250 255 0 5 0 5)
    overlay=$([ "$dark" -ge $((ew * eh / 2)) ] && [ "$bright" = 3600 ] && echo 1 || echo 0)
    buttons=$(count "$f" "$ex" "$ey" "$ew" 100 28 32 45 49 71 75)
    canvas=$(count "$f" "$ex" "$((ey + 100))" "$ew" "$((eh - 130))" 250 255 0 5 0 5)
    editor=$([ "$buttons" -ge 2000 ] && [ "$canvas" = 3600 ] && echo 1 || echo 0)
    [ "$overlay$editor" != 00 ] ||
      fail "run $run: $f shows stale pixels where the editor is ($dark darkened, $buttons button, $canvas crop pixels)"
  done
  last=${frames[-1]}
  # The editor's canvas shows the red square whole (the colour button is red too).
  [ "$(count "$last" "$ex" "$((ey + 100))" "$ew" "$((eh - 130))" 250 255 0 5 0 5)" = 3600 ] ||
    fail "run $run: the last picture is not the editor with the crop"
  echo "run $run: $(tail -1 watch.out) pictures differ"
  xdotool key Escape
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  wait "$pid" || true
done

echo "crop switch: ok"
