#!/usr/bin/env bash
# GTK is loaded only for Save as… (see save_as.sh) and the XEmbed tray icon:
# the executable does not link it, and a tray whose StatusNotifierItem has a
# watcher maps none, on a desktop with a display, until the watcher goes.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"

linked=$(ldd "$BIN" | grep -oE 'lib(gtk|gdk)-3\.so[^ ]*' || true)
expect_eq "GTK libraries the executable needs" "" "$linked"

start_xvfb 640x480x24
start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 3
start_tray
wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"
expect_eq "tooltip" "(<('', @a(iiay) [], 'Lumenkite — delay: 3 s', '')>,)" "$(item_property ToolTip)"
maps_gtk "$TRAY_PID" && fail "the tray maps GTK beside its watcher: $(maps_gtk_files "$TRAY_PID")"

# Without the watcher the XEmbed icon takes over, and only now GTK comes in.
kill "$WATCHER_PID"
wait "$WATCHER_PID" 2>/dev/null || true
wait_for "GTK for the XEmbed icon" maps_gtk "$TRAY_PID"
wait_for "the XEmbed icon window" sh -c "xwininfo -root -tree | grep -q '\"Lumenkite\": (\"lumenkite\"'"

menu_click "$(menu_id Quit)"
status=0
wait "$TRAY_PID" || status=$?
expect_eq "exit status after Quit" 0 "$status"
expect_eq "standard error" "" "$(cat "$SCRATCH/tray.err")"
echo "gtk_only_when_used: ok"
