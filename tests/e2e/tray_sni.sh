#!/usr/bin/env bash
# The tray as a StatusNotifierItem on a private session bus with a test watcher:
# registration, tooltip, icon, menu, a delay change, a capture, watcher restart, Quit.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"
unset DISPLAY

start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 3
start_tray

wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"
expect_eq "registered service" "$ITEM" "$(awk '/^registered /{print $3; exit}' "$SCRATCH/watcher.log")"

expect_eq "tooltip" "(<('', @a(iiay) [], 'Lumenkite — delay: 3 s', '')>,)" "$(item_property ToolTip)"
expect_eq "title" "(<'Lumenkite'>,)" "$(item_property Title)"
expect_eq "item is no menu" "(<false>,)" "$(item_property ItemIsMenu)"
expect_eq "menu path" "(<objectpath '/MenuBar'>,)" "$(item_property Menu)"
expect_eq "icon with badge 3" "$("$HELPER" icon-argb 32 3)" "$(item_pixmap_hex)"
pixmap=$(item_property IconPixmap)
[[ $pixmap == "(<[(32, 32, [byte "* ]] || fail "the pixmap is not one 32 x 32 image: ${pixmap:0:80}"

expect_eq "menu" \
  "Screenshot area|Screenshot full screen|-|[ ] Delay: Off|[x] Delay: 3 s|[ ] Delay: 5 s|[ ] Delay: 7 s|[ ] Delay: 10 s|-|Settings…|Quit" \
  "$(menu_shown)"

# Choosing 10 s moves the check, redraws the badge, rewrites the tooltip and says so.
gdbus monitor --session --dest "$ITEM" >"$SCRATCH/signals.log" 2>&1 &
track $!
sleep 0.3
menu_click "$(menu_id 'Delay: 10 s')"
wait_for "the new tooltip" sh -c "gdbus call --session -d $ITEM -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip | grep -q '10 s'"
expect_eq "menu after 10 s" \
  "Screenshot area|Screenshot full screen|-|[ ] Delay: Off|[ ] Delay: 3 s|[ ] Delay: 5 s|[ ] Delay: 7 s|[x] Delay: 10 s|-|Settings…|Quit" \
  "$(menu_shown)"
expect_eq "tooltip after 10 s" "(<('', @a(iiay) [], 'Lumenkite — delay: 10 s', '')>,)" "$(item_property ToolTip)"
expect_eq "icon with badge 10" "$("$HELPER" icon-argb 32 10)" "$(item_pixmap_hex)"
wait_for "NewIcon and NewToolTip" sh -c "grep -q 'StatusNotifierItem.NewIcon ()' '$SCRATCH/signals.log' && grep -q 'StatusNotifierItem.NewToolTip ()' '$SCRATCH/signals.log'"
grep -q 'delay = 3' "$XDG_CONFIG_HOME/lumenkite/config.toml" || fail "the configuration was changed"

# A left click (Activate) starts an area capture with the new delay.
item_call Activate 0 0 >/dev/null
wait_for "a capture child" tray_child
child=$(tray_child)
expect_eq "capture arguments" "capture --mode area --delay 10" "$(child_args "$child")"
expect_eq "capture program" "$(readlink -f "$BIN")" "$(readlink -f "/proc/$child/exe")"
kill "$child"
wait_for "the child to be reaped" sh -c "! pgrep -P $TRAY_PID"

# "Screenshot full screen" from the menu.
menu_click "$(menu_id 'Screenshot full screen')"
wait_for "a screen capture child" tray_child
child=$(tray_child)
expect_eq "screen capture arguments" "capture --mode screen --delay 10" "$(child_args "$child")"
kill "$child"

# A restarted watcher (a panel restart) gets the item registered again.
kill "$WATCHER_PID"
wait "$WATCHER_PID" 2>/dev/null || true
start_watcher "$SCRATCH/watcher2.log"
wait_for "the registration with the new watcher" grep -q "^registered .* $ITEM\$" "$SCRATCH/watcher2.log"

# Quit: the tray ends with status 0 and its name leaves the bus.
menu_click "$(menu_id Quit)"
status=0
wait "$TRAY_PID" || status=$?
expect_eq "exit status after Quit" 0 "$status"
has_owner "$ITEM" && fail "the item's name is still on the bus"
expect_eq "standard error" "" "$(cat "$SCRATCH/tray.err")"
echo "tray_sni: ok"
