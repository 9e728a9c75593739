#!/usr/bin/env bash
# New screenshot -> Full screen in the real editor: a capture child starts
# with our delay and a 700 ms settle, this window is minimised meanwhile and
# comes back once the child has grabbed; the child opens an editor of its own.
source "$(dirname "$0")/lib/common.sh"

start_xvfb 1600x1000x24
start_openbox
xsetroot -solid '#336699'

start_editor "$BIN" capture --mode screen --delay 0 --settle 0
first=$window

children() { pgrep -P "$editor" -f 'capture --mode screen --delay 0 --settle 700' || true; }

# The toolbar's first button, then the popup's second entry.
xdotool mousemove $((x + 23)) $((y + 31)) click 1
sleep 0.3
xdotool mousemove $((x + 50)) $((y + 90)) click 1

wait_for "the capture child" sh -c "pgrep -P $editor -f 'capture --mode screen --delay 0 --settle 700'"
child=$(children)
expect_eq "child arguments" "capture --mode screen --delay 0 --settle 700" \
  "$(tr '\0' ' ' </proc/"$child"/cmdline | cut -d' ' -f2- | sed 's/ $//')"
# Minimised while the child waits its 700 ms.
wait_for "the first window to be minimised" sh -c "xwininfo -id $first | grep -q IsUnMapped"

second_window() { xdotool search --onlyvisible --name '^Lumenkite$' | grep -vx "$first"; }
wait_for "the child's editor" second_window
wait_for "the first window to come back" sh -c "xwininfo -id $first | grep -q IsViewable"
kill -0 "$child" || fail "the child ended instead of opening its editor"

kill "$child"
xdotool windowactivate --sync "$first" key Escape
wait_for "the first editor to close" sh -c "! kill -0 $editor"
wait "$editor" || fail "the first editor ended with status $?"
