#!/usr/bin/env bash
# Save as… from the toolbar of the real editor: the save dialog opens in the
# Pictures folder with "screenshot.png", a typed name and Return write the
# screenshot there. GTK is mapped only once the dialog is asked for.
source "$(dirname "$0")/lib/common.sh"

start_xvfb 1600x1000x24
start_openbox
xsetroot -solid '#336699'
mkdir -p "$HOME/Pictures"

start_editor "$BIN" capture --mode screen --settle 0

# Save as… is the third action from the right, after the slider's place
# (kept empty for the Select tool); its icon's green on screen means the
# first frame is there.
save_as_drawn() {
  test "$(import -window root png:- | convert - -format "%[pixel:p{$((x + 831)),$((y + 31))}]" info:)" = "srgb(100,200,120)"
}
wait_for "the editor's first frame" save_as_drawn
maps_gtk "$editor" && fail "the editor maps GTK before Save as…: $(maps_gtk_files "$editor")"

xdotool mousemove $((x + 831)) $((y + 31)) click 1
dialog() { xdotool search --onlyvisible --pid "$editor" | grep -vx "$window" | head -n1; }
wait_for "the save dialog" dialog
maps_gtk "$editor" || fail "the save dialog shows without GTK mapped"
xdotool windowactivate --sync "$(dialog)"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "chosen.png"
xdotool key Return
wait_for "the chosen file" test -s "$HOME/Pictures/chosen.png"
expect_eq "saved image" "PNG 1600x1000" "$(identify -format '%m %wx%h' "$HOME/Pictures/chosen.png")"
[ -z "$(compgen -G "$HOME/Pictures/screenshot.png")" ] || fail "the default name was written as well"

xdotool windowactivate --sync "$window" key Escape
wait_for "the editor to close" sh -c "! kill -0 $editor"
wait "$editor" || fail "the editor ended with status $?"
