#!/usr/bin/env bash
# With no StatusNotifierWatcher on the bus the tray docks in an XEmbed tray
# (trayer): left click captures, right click opens the menu; a watcher that
# appears later takes the icon over.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"

start_xvfb 640x480x24
start_bus
trayer --edge top --align left --widthtype request --height 32 --SetDockType false --transparent false \
  >"$SCRATCH/trayer.log" 2>&1 &
track $!
wait_for "the tray panel" xdotool search --name '^panel$'
write_config 3
start_tray

# Docked: our icon window sits inside the panel.
docked() {
  local tree
  tree=$(xwininfo -root -tree)
  grep -A4 '"panel": ("panel" "trayer")' <<<"$tree" | grep -q '"Lumenkite": ("lumenkite"'
}
wait_for "the icon in the panel" docked
sleep 0.5
import -window root -crop 32x32+1+1 "$SCRATCH/docked.png"
# The icon's pixels, not the panel's grey background.
colours=$(convert "$SCRATCH/docked.png" -format '%k' info:)
[ "$colours" -gt 20 ] || fail "the panel shows no icon ($colours colours)"

# A left click (on its release) starts an area capture.
xdotool mousemove 16 16 click 1
wait_for "a capture child" tray_child
child=$(tray_child)
expect_eq "capture arguments" "capture --mode area --delay 3" "$(child_args "$child")"
kill "$child"
wait_for "the child to be reaped" sh -c "! pgrep -P $TRAY_PID"

# A double click: one capture per release, none for the double-click event.
xdotool mousemove 16 16 click --repeat 2 --delay 80 1
two_children() { [ "$(pgrep -P "$TRAY_PID" | wc -l)" -eq 2 ]; }
wait_for "two capture children" two_children
sleep 0.3
expect_eq "children after a double click" 2 "$(pgrep -P "$TRAY_PID" | wc -l)"
kill $(pgrep -P "$TRAY_PID")
wait_for "the children to be reaped" sh -c "! pgrep -P $TRAY_PID"

# A right click opens the menu (a tall mapped window of ours) and starts nothing.
menu_open() {
  local w sizes=""
  for w in $(xdotool search --onlyvisible --class lumenkite || true); do
    sizes+=$(xdotool getwindowgeometry "$w" || true)
  done
  [[ $sizes =~ Geometry:\ [0-9]+x[0-9]{3} ]]
}
menu_open && fail "a menu is open before the right click"
xdotool mousemove 16 16 click 3
wait_for "the menu" menu_open
sleep 0.3
[ -z "$(tray_child)" ] || fail "a right click started $(child_args "$(tray_child)")"
# Down to "Delay: 7 s", the sixth item (the separator is skipped), and choose it.
xdotool key Down Down Down Down Down Down Return
menu_closed() { ! menu_open; }
wait_for "the menu to close" menu_closed
xdotool mousemove 16 16 click 1
wait_for "a capture child" tray_child
child=$(tray_child)
expect_eq "capture arguments after the menu" "capture --mode area --delay 7" "$(child_args "$child")"
kill "$child"

# A watcher appears: the icon leaves the panel and registers as an item,
# with the delay chosen meanwhile.
start_watcher "$SCRATCH/watcher.log"
wait_for "the registration" grep -q "^registered .* $ITEM\$" "$SCRATCH/watcher.log"
undocked() { ! docked; }
wait_for "the icon to leave the panel" undocked
expect_eq "tooltip" "(<('', @a(iiay) [], 'Lumenkite — delay: 7 s', '')>,)" "$(item_property ToolTip)"
expect_eq "menu" \
  "Screenshot area|Screenshot full screen|-|[ ] Delay: Off|[ ] Delay: 3 s|[ ] Delay: 5 s|[x] Delay: 7 s|[ ] Delay: 10 s|-|Settings…|Quit" \
  "$(menu_shown)"

# The watcher goes away again: back into the panel.
kill "$WATCHER_PID"
wait_for "the icon back in the panel" docked

menu_click "$(menu_id Quit)"
status=0
wait "$TRAY_PID" || status=$?
expect_eq "exit status after Quit" 0 "$status"
echo "tray_xembed: ok"
