#!/usr/bin/env bash
# Ctrl+S, then Ctrl+C and Escape in the real editor: once the editor has
# gone, another program still pastes a PNG equal to the saved file, also for
# a 3840 x 2160 capture, which goes over the clipboard in INCR chunks.
source "$(dirname "$0")/lib/common.sh"

cd "$SCRATCH"

saved_file() { compgen -G "$HOME/Pictures/lumenkite-*.png"; }

# copy_after_save SCREEN: one editor on a fresh display of that size.
copy_after_save() {
  local screen=$1 width height
  width=${screen%%x*}
  height=${screen#*x}
  height=${height%%x*}
  rm -rf "$HOME/Pictures"
  start_xvfb "$screen"
  start_openbox
  # Noise on the desktop, so that the capture does not compress to nothing.
  convert -size "$((width / 4))x$((height / 4))" xc: -seed 7 +noise Random -scale 400% backdrop.png
  display -window root backdrop.png || true # it reports 1 even when the backdrop is set

  local editor window x y
  start_editor "$BIN" capture --mode screen --settle 0

  xdotool key ctrl+s
  wait_for "the saved file" saved_file
  local saved
  saved=$(saved_file)
  expect_eq "saved size" "PNG ${width}x${height}" "$(identify -format '%m %wx%h' "$saved")"
  [ "$(identify -format '%k' "$saved")" -gt 1000 ] || fail "the capture did not see the desktop at $screen"

  xdotool key ctrl+c
  # The copy holds the frame until the owner has the clipboard; Escape comes after.
  wait_for "the clipboard owner" sh -c 'xclip -selection clipboard -t TARGETS -o | grep -qx image/png'
  xdotool key Escape
  wait_for "the editor to close" sh -c "! kill -0 $editor"

  timeout 60 xclip -selection clipboard -t image/png -o >pasted.png || fail "nothing to paste at $screen"
  cmp -s "$saved" pasted.png || fail "the pasted PNG differs from the saved one at $screen"
}

copy_after_save 320x200x24
copy_after_save 3840x2160x24
# Far above the 256 KiB of one X request: this one went in chunks.
[ "$(stat -c %s pasted.png)" -gt 1000000 ] || fail "the large capture is too small to need INCR"
