#!/usr/bin/env bash
# GTK is loaded only for Save as… (see save_as.sh) and the XEmbed tray icon,
# GLib, GIO and dbusmenu only by the tray: the executable links none of them,
# and a tray whose StatusNotifierItem has a watcher maps no GTK, on a desktop
# with a display, until the watcher goes.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"

linked=$(ldd "$BIN" | grep -oE 'lib(gtk-3|gdk-3|glib-2\.0|gobject-2\.0|gio-2\.0|dbusmenu-glib)\.so[^ ]*' || true)
expect_eq "GTK and GLib libraries the executable needs" "" "$linked"

start_xvfb 640x480x24
start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 3
start_tray
wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"
expect_eq "tooltip" "(<('', @a(iiay) [], 'Lumenkite — delay: 3 s', '')>,)" "$(item_property ToolTip)"
grep -q '/lumenkite-tray\.so$' "/proc/$TRAY_PID/maps" || fail "the tray runs without its module"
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
echo "libraries_on_demand: ok"
