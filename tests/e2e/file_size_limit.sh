#!/usr/bin/env bash
# Under a file-size limit a write fails and is reported, and the process goes
# on: Ctrl+S in the real editor keeps its shapes and leaves no file, and a
# later Save with the limit lifted writes them; the icon command reports the
# error. Nothing partial or temporary is left in either folder.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

# A file-size limit of 100 000 bytes, which the hard limit lets us lift later.
LIMIT=100000:unlimited

# The icon command: the exact report, no file (its 1024-pixel PNG has about 30 KB).
mkdir icons
set +e
prlimit --fsize=10000:unlimited "$BIN" icon icons/big.png 1024 >out 2>err
status=$?
set -e
expect_eq "icon status under the limit" 1 "$status"
expect_eq "icon report under the limit" "Error: File too large (os error 27)" "$(cat err)"
expect_eq "icon folder under the limit" "" "$(ls -A icons)"

start_xvfb 800x600x24
start_openbox
# Noise, so that the capture's PNG is far above the limit.
convert -size 800x600 xc: -seed 3 +noise Random backdrop.png
display -window root backdrop.png || true # it reports 1 even when the backdrop is set

start_editor prlimit --fsize=$LIMIT "$BIN" capture --mode screen --settle 0

status_bar() { import -window "$window" png:- | convert - -gravity south -crop 400x30+0+0 +repage "$1"; }
status_bar status-before.png

# The Rectangle tool, then a rectangle over the middle of the picture.
xdotool mousemove $((x + 232)) $((y + 32)) click 1
sleep 0.2
xdotool mousemove $((x + 250)) $((y + 200))
xdotool mousedown 1
for p in "300 250" "400 320" "500 400"; do
  sleep 0.05
  xdotool mousemove $((x + ${p% *})) $((y + ${p#* }))
done
sleep 0.1
xdotool mouseup 1
sleep 0.2

xdotool key ctrl+s
sleep 1
kill -0 "$editor" 2>/dev/null || { wait "$editor" || fail "the editor ended with status $? on Save"; }
expect_eq "Pictures after the failed Save" "" "$(ls -A "$HOME/Pictures")"
status_bar status-failed.png
import -window "$window" failed.png
cmp -s status-before.png status-failed.png && fail "the status line did not change after the failed Save"

# With the limit lifted the same editor saves its rectangle.
prlimit --pid "$editor" --fsize=unlimited:unlimited
xdotool key ctrl+s
saved_file() { compgen -G "$HOME/Pictures/lumenkite-*.png"; }
wait_for "the saved file" saved_file
saved=$(saved_file)
expect_eq "Pictures after the Save" "$(basename "$saved")" "$(ls -A "$HOME/Pictures")"
expect_eq "saved size" "PNG 800x600" "$(identify -format '%m %wx%h' "$saved")"
red=$(convert "$saved" -alpha off -fill black +opaque 'srgb(230,50,50)' -fill white -opaque 'srgb(230,50,50)' \
  -format '%[fx:round(mean*w*h)]' info:)
[ "$red" -gt 300 ] || fail "the rectangle is not in the saved file ($red pixels of its colour)"

xdotool windowactivate --sync "$window" key Escape
wait_for "the editor to close" sh -c "! kill -0 $editor"
wait "$editor" || fail "the editor ended with status $?"
echo "file size limit: ok"
