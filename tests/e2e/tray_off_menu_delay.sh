#!/usr/bin/env bash
# A delay in the configuration that no menu item offers: no check, its badge
# and tooltip, and captures get it unchanged.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"
unset DISPLAY

start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 4
start_tray
wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"

expect_eq "menu" \
  "Screenshot area|Screenshot full screen|-|[ ] Delay: Off|[ ] Delay: 3 s|[ ] Delay: 5 s|[ ] Delay: 7 s|[ ] Delay: 10 s|-|Settings…|Quit" \
  "$(menu_shown)"
expect_eq "tooltip" "(<('', @a(iiay) [], 'Lumenkite — delay: 4 s', '')>,)" "$(item_property ToolTip)"
expect_eq "icon with badge 4" "$("$HELPER" icon-argb 32 4)" "$(item_pixmap_hex)"

menu_click "$(menu_id 'Screenshot area')"
wait_for "a capture child" tray_child
child=$(tray_child)
expect_eq "capture arguments" "capture --mode area --delay 4" "$(child_args "$child")"
kill "$child"
wait_for "the child to be reaped" sh -c "! pgrep -P $TRAY_PID"

# Three quick clicks: three workers side by side, each reaped when it ends.
item_call Activate 0 0 >/dev/null
item_call Activate 0 0 >/dev/null
item_call Activate 0 0 >/dev/null
children() { pgrep -P "$TRAY_PID" || true; }
three_children() { [ "$(children | wc -l)" -eq 3 ]; }
wait_for "three capture children" three_children
for child in $(children); do expect_eq "arguments of $child" "capture --mode area --delay 4" "$(child_args "$child")"; done
kill $(children)

# Right and middle clicks start nothing.
item_call ContextMenu 5 5 >/dev/null
item_call SecondaryActivate 5 5 >/dev/null
wait_for "the child to be reaped" sh -c "! pgrep -P $TRAY_PID"
sleep 0.3
[ -z "$(tray_child)" ] || fail "a right or middle click started $(child_args "$(tray_child)")"

# Choosing Off: no badge.
menu_click "$(menu_id 'Delay: Off')"
wait_for "the new tooltip" sh -c "gdbus call --session -d $ITEM -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip | grep -q 'Off'"
expect_eq "icon without badge" "$("$HELPER" icon-argb 32 0)" "$(item_pixmap_hex)"
expect_eq "menu after Off" \
  "Screenshot area|Screenshot full screen|-|[x] Delay: Off|[ ] Delay: 3 s|[ ] Delay: 5 s|[ ] Delay: 7 s|[ ] Delay: 10 s|-|Settings…|Quit" \
  "$(menu_shown)"
echo "tray_off_menu_delay: ok"
