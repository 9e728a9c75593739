#!/usr/bin/env bash
# The settings window under openbox at 1.0 and 1.5 pixels per point: its
# title, class and size; "7 s" and Save write config.toml and show "Saved";
# Alt+F4 writes nothing; two windows at once; no display.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/settings.sh"

# No X display: the shell's error, status 1.
status=0
(unset DISPLAY; "$BIN" settings) 2>"$SCRATCH/nodisplay.err" || status=$?
expect_eq "status without a display" 1 "$status"
grep -qE '^Error: window error: .+' "$SCRATCH/nodisplay.err" || fail "no window error: $(cat "$SCRATCH/nodisplay.err")"
expect_eq "one line" 1 "$(wc -l <"$SCRATCH/nodisplay.err")"
[ -e "$XDG_CONFIG_HOME" ] && fail "something was written without a display"

check_window() { # DPI SIZE
  start_settings
  expect_eq "title at dpi $1" 'WM_NAME(STRING) = "Lumenkite settings"' "$(xprop -id "$WIN" WM_NAME)"
  expect_eq "class at dpi $1" 'WM_CLASS(STRING) = "lumenkite-settings", "lumenkite-settings"' "$(xprop -id "$WIN" WM_CLASS)"
  expect_eq "size at dpi $1" "$2" "$(geometry "$WIN" | cut -d+ -f1)"
  keep_screenshot "settings-$1"
  expect_eq "enabled buttons at opening" 2 "$(buttons)"
  expect_eq "status label at opening" 0 "$(status_pixels)"
  expect_eq "delay at opening" delay0 "$(selected_delay)"
  expect_eq "check box at opening" 0 "$(checked)"

  # Alt+F4 after an edit: status 0, nothing written.
  click delay7
  end_settings
  [ -e "$XDG_CONFIG_HOME" ] && fail "Alt+F4 wrote $(find "$XDG_CONFIG_HOME")"

  start_settings
  click delay7
  expect_eq "delay after the click" delay7 "$(selected_delay)"
  click_save
  expect_eq "config.toml after 7 s and Save" "$(default_config_with_delay 7)" "$(cat "$CONFIG_TOML")"
  [ "$(status_pixels)" -gt 0 ] || fail "no status label after Save"
  expect_eq "enabled buttons after Save" 2 "$(buttons)"
  keep_screenshot "settings-saved-$1"
  end_settings
  expect_eq "config.toml after closing" "$(default_config_with_delay 7)" "$(cat "$CONFIG_TOML")"
  rm -rf "$XDG_CONFIG_HOME"
}

start_desktop
check_window 96 520x520

# Two at once: both show a window.
"$BIN" settings 2>/dev/null &
first=$!
track "$first"
"$BIN" settings 2>/dev/null &
second=$!
track "$second"
wait_for "the first window" settings_window_of "$first"
wait_for "the second window" settings_window_of "$second"
kill "$first" "$second"
wait "$first" "$second" 2>/dev/null || true

kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
start_desktop 144
check_window 144 780x780
echo "settings_window: ok"
