#!/usr/bin/env bash
# "Start with desktop" and Save write a login entry that desktop-file-validate
# accepts and that gio launch starts as the tray, from a folder whose name
# holds a space, $, a backquote, a double quote and a backslash; unticking
# deletes it; a copy replaced while its window is open writes its own path.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/settings.sh"

odd=$SCRATCH/'odd $x `q` "d" back\slash'
mkdir -p "$odd"
exe=$odd/lumenkite
copy_program "$exe"
# The Exec value the entry must hold: the quoting, then the string escapes.
exec_value() { printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')"; }
entry_of() { printf '[Desktop Entry]\nType=Application\nName=Lumenkite\nExec=%s\n' "$(exec_value "$1")"; }

start_desktop
start_bus
start_watcher "$SCRATCH/watcher.log"

start_settings "$exe"
click checkbox
expect_eq "check box ticked" 1 "$(checked)"
click_save
[ "$(status_pixels)" -gt 0 ] || fail "no status label after Save"
expect_eq "the entry" "$(entry_of "$exe")" "$(cat "$ENTRY")"
desktop-file-validate "$ENTRY" >"$SCRATCH/validate.out" 2>&1 || fail "desktop-file-validate: $(cat "$SCRATCH/validate.out")"
expect_eq "config.toml" "$(default_config_with_delay 0)" "$(cat "$CONFIG_TOML")"

# What the login does with it: the tray, started as that path alone.
gio launch "$ENTRY" 2>"$SCRATCH/gio.err" || fail "gio launch: $(cat "$SCRATCH/gio.err")"
wait_for "the launched tray's registration" grep -q '^registered ' "$SCRATCH/watcher.log"
tray=$(awk '/^registered /{print $3; exit}' "$SCRATCH/watcher.log" | sed -E 's/^org\.kde\.StatusNotifierItem-([0-9]+)-1$/\1/')
track "$tray"
expect_eq "the launched tray's command line" "$exe" "$(tr '\0' '\n' <"/proc/$tray/cmdline")"
expect_eq "the launched tray's executable" "$exe" "$(readlink "/proc/$tray/exe")"
kill "$tray"

# Unticked and saved: the entry goes, its folder stays.
click checkbox
expect_eq "check box cleared" 0 "$(checked)"
click_save
[ -e "$ENTRY" ] && fail "the entry is still there"
[ -d "$(dirname "$ENTRY")" ] || fail "the autostart folder went"
end_settings

# A copy replaced (as an upgrade does) while its window is open.
start_settings "$exe"
cp "$BIN" "$odd/.upgrade"
mv -f "$odd/.upgrade" "$exe"
[[ $(readlink "/proc/$SETTINGS_PID/exe") == *" (deleted)" ]] || fail "the running file was not replaced"
click checkbox
click_save
expect_eq "the entry after an upgrade" "$(entry_of "$exe")" "$(cat "$ENTRY")"
end_settings
echo "settings_autostart: ok"
