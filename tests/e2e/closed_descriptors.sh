#!/usr/bin/env bash
# A process started with standard input, output or error closed finds them
# on /dev/null: a capture still opens its editor, and a tray started so
# hands working descriptors on to its capture.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/tray_bus.sh"
cd "$SCRATCH"

start_xvfb 1280x720x24
start_openbox

fd_target() { readlink "/proc/$1/fd/$2"; }
xsetroot -solid '#808080'
# The overlay covers the grey root with its darkened picture.
overlay_shown() {
  test "$(import -window root png:- | convert - -format '%[pixel:p{100,100}]' info:)" != "srgb(128,128,128)"
}
# ends_with_escape PID WHAT: Escape on the overlay ends PID with status 0.
ends_with_escape() {
  wait_for "the overlay's keyboard focus" focused_on "$(editor_window)"
  xdotool key Escape
  for i in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  local status=0
  wait "$1" || status=$?
  expect_eq "$2" 0 "$status"
}

# Standard output closed, then standard error, then standard input.
for closed in 1 2 0; do
  case $closed in
    1) "$BIN" capture --settle 0 >&- 2>err & ;;
    2) "$BIN" capture --settle 0 >out 2>&- & ;;
    0) "$BIN" capture --settle 0 <&- >out 2>err & ;;
  esac
  pid=$!
  track "$pid"
  WAIT_INFO="cat err" wait_for "the overlay with descriptor $closed closed" editor_window
  wait_for "the overlay's picture with descriptor $closed closed" overlay_shown
  expect_eq "descriptor $closed" /dev/null "$(fd_target "$pid" "$closed")"
  ends_with_escape "$pid" "exit status with descriptor $closed closed"
done
expect_eq "standard output with standard input closed" grabbed "$(cat out)"

# A tray without any of the three starts a capture that opens its overlay.
start_bus
start_watcher "$SCRATCH/watcher.log"
write_config 0
"$BIN" tray <&- >&- 2>&- &
TRAY_PID=$!
track "$TRAY_PID"
ITEM=org.kde.StatusNotifierItem-$TRAY_PID-1
wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"
for fd in 0 1 2; do expect_eq "tray descriptor $fd" /dev/null "$(fd_target "$TRAY_PID" "$fd")"; done
item_call Activate 0 0 >/dev/null
wait_for "a capture child" tray_child
child=$(tray_child)
wait_for "the tray's capture overlay" editor_window
wait_for "the tray's capture picture" overlay_shown
wait_for "the overlay's keyboard focus" focused_on "$(editor_window)"
xdotool key Escape
wait_for "the capture to end" sh -c "! kill -0 $child 2>/dev/null"
kill "$TRAY_PID"

echo "closed descriptors: ok"
