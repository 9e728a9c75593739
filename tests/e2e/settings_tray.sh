#!/usr/bin/env bash
# From the tray on a private session bus: "Settings…" opens the settings
# window; a delay saved there leaves the running tray's tooltip alone and
# reaches the next tray. A tray whose executable was replaced by an upgrade
# still starts captures.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/settings.sh"

tooltip_of() { printf "(<('', @a(iiay) [], 'Lumenkite — delay: %s', '')>,)" "$1"; }
registered() { grep -q " $ITEM\$" "$SCRATCH/watcher.log"; }

start_desktop
start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 3
start_tray
wait_for "the tray's registration" registered
first_tray=$TRAY_PID

menu_click "$(menu_id 'Settings…')"
wait_for "the settings worker" tray_child
child=$(tray_child)
expect_eq "worker arguments" "settings" "$(child_args "$child")"
WAIT_INFO="cat $SCRATCH/tray.err" wait_for "the settings window" settings_window_of "$child"
WIN=$(settings_window_of "$child")
expect_eq "class" 'WM_CLASS(STRING) = "lumenkite-settings", "lumenkite-settings"' "$(xprop -id "$WIN" WM_CLASS)"
wait_for_layout
expect_eq "the file's delay is shown" delay3 "$(selected_delay)"
click delay7
click_save
expect_eq "config.toml" "$(default_config_with_delay 7)" "$(cat "$CONFIG_TOML")"
expect_eq "the running tray's tooltip" "$(tooltip_of '3 s')" "$(item_property ToolTip)"
press button1 # Close
wait_for "the settings worker to end and be reaped" sh -c "! pgrep -P $first_tray"

# The next tray starts with the saved delay.
start_tray
wait_for "the second tray's registration" registered
expect_eq "the new tray's tooltip" "$(tooltip_of '7 s')" "$(item_property ToolTip)"
kill "$TRAY_PID" "$first_tray"

# A tray from a copy that an upgrade then replaces.
mkdir -p "$SCRATCH/copy"
copy_program "$SCRATCH/copy/lumenkite"
start_tray "$SCRATCH/copy/lumenkite"
wait_for "the copied tray's registration" registered
cp "$BIN" "$SCRATCH/copy/.upgrade"
mv -f "$SCRATCH/copy/.upgrade" "$SCRATCH/copy/lumenkite"
[[ $(readlink "/proc/$TRAY_PID/exe") == *" (deleted)" ]] || fail "the running file was not replaced"
item_call Activate 0 0 >/dev/null
wait_for "a capture worker" tray_child
child=$(tray_child)
expect_eq "capture arguments" "capture --mode area --delay 7" "$(child_args "$child")"
expect_eq "capture program" "$SCRATCH/copy/lumenkite" "$(readlink "/proc/$child/exe")"
kill "$child"
grep -q 'cannot start worker' "$SCRATCH/tray.err" && fail "$(cat "$SCRATCH/tray.err")"
echo "settings_tray: ok"
