#!/usr/bin/env bash
# What the tray does when a worker cannot start, and when no icon can be made.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"
unset DISPLAY

# Neither a session bus nor an X display: one line and status 0.
mkdir -p "$SCRATCH/run"
status=0
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$SCRATCH/run" "$BIN" tray 2>"$SCRATCH/nobus.err" || status=$?
expect_eq "status without bus and display" 0 "$status"
expect_eq "lines on standard error" 1 "$(wc -l <"$SCRATCH/nobus.err")"
grep -q '^lumenkite: cannot create tray icon: cannot connect to the session bus: .*; cannot open the X display$' \
  "$SCRATCH/nobus.err" || fail "unexpected standard error: $(cat "$SCRATCH/nobus.err")"

# An executable copied without the modules beside it: the tray cannot start.
cp "$BIN" "$SCRATCH/lumenkite-alone"
status=0
"$SCRATCH/lumenkite-alone" tray 2>"$SCRATCH/alone.err" || status=$?
expect_eq "status without the tray module" 1 "$status"
grep -qx "Error: cannot load the tray's desktop services: $SCRATCH/lumenkite-tray.so: cannot open shared object file: No such file or directory" \
  "$SCRATCH/alone.err" || fail "unexpected standard error: $(cat "$SCRATCH/alone.err")"
rm "$SCRATCH/lumenkite-alone"

# A worker whose executable has gone: its line, and the tray carries on.
start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 3
# The copy takes the modules that are installed beside the executable along.
copy_program "$SCRATCH/lumenkite-copy"
start_tray "$SCRATCH/lumenkite-copy"
wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"
rm "$SCRATCH/lumenkite-copy"
item_call Activate 0 0 >/dev/null
menu_click "$(menu_id 'Settings…')"
wait_for "two failure lines" sh -c "[ \$(wc -l <'$SCRATCH/tray.err') -ge 2 ]"
expect_eq "failure lines" \
  'lumenkite: cannot start worker ["capture", "--mode", "area", "--delay", "3"]: No such file or directory (os error 2)
lumenkite: cannot start worker ["settings"]: No such file or directory (os error 2)' \
  "$(cat "$SCRATCH/tray.err")"
expect_eq "tooltip still served" "(<('', @a(iiay) [], 'Lumenkite — delay: 3 s', '')>,)" "$(item_property ToolTip)"
menu_click "$(menu_id Quit)"
status=0
wait "$TRAY_PID" || status=$?
expect_eq "exit status after Quit" 0 "$status"
echo "tray_failures: ok"
