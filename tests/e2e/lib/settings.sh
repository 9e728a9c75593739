# Helpers of the settings window tests: start the window, find its widgets
# in a screenshot, click them. Source after common.sh.

LAYOUT=$LUMENKITE_SOURCE_DIR/tests/e2e/lib/settings_layout.py
CONFIG_TOML=$XDG_CONFIG_HOME/lumenkite/config.toml
ENTRY=$XDG_CONFIG_HOME/autostart/lumenkite.desktop
PPP=1

# start_desktop [DPI]: Xvfb with openbox, Xft.dpi set when given.
start_desktop() {
  start_xvfb 1920x1080x24
  if [ -n "${1:-}" ]; then
    echo "Xft.dpi: $1" | xrdb -nocpp -merge
    PPP=$(python3 -c "print($1 / 96)")
  fi
  start_openbox
  xsetroot -solid '#404850'
}

settings_window_of() { xdotool search --pid "$1" --class '^lumenkite-settings$' 2>/dev/null | head -n1; }

# start_settings [EXE]: the window, its PID in SETTINGS_PID and its id in WIN,
# standard error in $SCRATCH/settings.err.
start_settings() {
  "${1:-$BIN}" settings 2>"$SCRATCH/settings.err" &
  SETTINGS_PID=$!
  track "$SETTINGS_PID"
  WAIT_INFO="cat $SCRATCH/settings.err" wait_for "the settings window" settings_window_of "$SETTINGS_PID"
  WIN=$(settings_window_of "$SETTINGS_PID")
  wait_for_layout
}

# The pointer away from the window, so that nothing is drawn hovered.
pointer_away() { xdotool mousemove 2 2; }

# find_layout: the widgets of a fresh screenshot into $SCRATCH/layout.
find_layout() {
  local g
  g=$(geometry "$WIN")
  local size=${g%%+*} w=${g%%x*}
  import -window root -crop "$size+${g#*+}" -depth 8 "rgb:$SCRATCH/window.rgb"
  python3 "$LAYOUT" "$SCRATCH/window.rgb" "$w" "$PPP" >"$SCRATCH/layout" 2>"$SCRATCH/layout.err"
}

picture() { md5sum <"$SCRATCH/window.rgb"; }

# A layout that differs from picture $1 and holds still for a moment.
settled_change() {
  find_layout || return 1
  local now
  now=$(picture)
  [ "$now" != "$1" ] || return 1
  sleep 0.1
  find_layout && [ "$(picture)" = "$now" ]
}

# Until the window has drawn its widgets (the first frames).
wait_for_layout() {
  pointer_away
  WAIT_INFO="cat $SCRATCH/layout.err" wait_for "the settings window's widgets" settled_change none
}

# A screenshot of the whole screen for a failing test to look at.
keep_screenshot() { import -window root "${LUMENKITE_BUILD_DIR:-$SCRATCH}/$1.png"; }

# at NAME: "X Y" of a widget in window pixels.
at() { awk -v n="$1" '$1 == n { print $2, $3 }' "$SCRATCH/layout"; }

# press NAME: clicks the widget.
press() {
  local xy
  xy=$(at "$1")
  [ -n "$xy" ] || fail "no $1 in the window: $(cat "$SCRATCH/layout")"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$WIN" $xy click 1
}

# click NAME: clicks the widget, takes the pointer away and reads the layout
# once the window shows the click's effect.
click() {
  local before
  before=$(picture)
  press "$1"
  pointer_away
  WAIT_INFO="cat $SCRATCH/layout.err" wait_for "the window to change after a click on $1" settled_change "$before"
}

selected_delay() { awk '$1 == "selected" { print $2 }' "$SCRATCH/layout"; }
checked() { awk '$1 == "checked" { print $2 }' "$SCRATCH/layout"; }
status_pixels() { awk '$1 == "status" { print $2 }' "$SCRATCH/layout"; }
buttons() { grep -c '^button' "$SCRATCH/layout"; }

# Save: the leftmost of three enabled buttons.
click_save() {
  expect_eq "enabled buttons before Save" 3 "$(buttons)"
  click button0
}

default_config_with_delay() {
  printf 'delay = %s\ncolor = [\n    230,\n    50,\n    50,\n]\nsave_dir = ""\n\n[widths]\npen = 3.0\nline = 3.0\narrow = 4.0\nrect = 3.0\nellipse = 3.0\nmarker = 18.0\ntext = 28.0\nemoji = 56.0\n' "$1"
}

# end_settings: closes the window with Alt+F4 and expects status 0.
end_settings() {
  # Typed as the user would: openbox takes Alt+F4 and asks the window to close.
  xdotool windowactivate --sync "$WIN"
  xdotool key alt+F4
  local status=0
  wait "$SETTINGS_PID" || status=$?
  expect_eq "exit status after Alt+F4" 0 "$status"
}
