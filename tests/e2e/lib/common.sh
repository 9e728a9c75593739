# Shared helpers of the end-to-end tests. Source it; it sets up a scratch
# folder, a private HOME and cleanup of everything started.
set -euo pipefail

BIN=${LUMENKITE_BIN:?LUMENKITE_BIN must name the executable}
SCRATCH=$(mktemp -d)
export HOME=$SCRATCH/home
export XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$HOME"
unset XDG_PICTURES_DIR || true
_pids=()

cleanup() {
  local pid
  for pid in "${_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

# Remember a background PID so that cleanup ends it.
track() { _pids+=("$1"); }

fail() { echo "FAIL: $*" >&2; exit 1; }

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
    exit 1
  fi
}

# wait_for DESCRIPTION COMMAND...: retries the command for up to 10 s (or
# WAIT_SECONDS); a WAIT_INFO command, when set, says more on failure.
wait_for() {
  local what=$1 i
  shift
  for i in $(seq 1 $((${WAIT_SECONDS:-10} * 20))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for $what${WAIT_INFO:+: $($WAIT_INFO)}"
}

# copy_program PATH: the executable copied to PATH with the helper and the
# modules that it finds beside itself.
copy_program() {
  local dir; dir=$(dirname "$1")
  cp "$BIN" "$1"
  cp "$(dirname "$BIN")"/lumenkite-*.so "$(dirname "$BIN")"/lumenkite-clipboard "$dir/"
}

# maps_gtk PID: whether the process maps GTK 3 or GDK 3; maps_gtk_files lists them.
maps_gtk_files() { grep -oE '/[^ ]*/lib(gtk|gdk)-3\.so[^ ]*' "/proc/$1/maps" | sort -u | tr '\n' ' '; }
maps_gtk() { [ -n "$(maps_gtk_files "$1")" ]; }

# The first editor window, and a window's geometry as WxH+X+Y.
editor_window() { xdotool search --class lumenkite | head -n1; }
# The window with the keyboard focus is $1: the early picture shows before
# the window manager hands the overlay its focus, and keys sent sooner go elsewhere.
focused_on() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print w "x" h "+" x "+" y}'; }

# start_xvfb [SCREEN]: starts Xvfb on a free display and exports DISPLAY.
start_xvfb() {
  local screen=${1:-1920x1080x24} fd_file=$SCRATCH/xvfb.display
  exec 9>"$fd_file"
  Xvfb -displayfd 9 -screen 0 "$screen" -noreset -nolisten tcp >"$SCRATCH/xvfb.log" 2>&1 &
  XVFB_PID=$!
  track "$XVFB_PID"
  exec 9>&-
  local i
  for i in $(seq 1 100); do
    if [ -s "$fd_file" ]; then break; fi
    sleep 0.05
  done
  [ -s "$fd_file" ] || fail "Xvfb did not start: $(cat "$SCRATCH/xvfb.log")"
  export DISPLAY=":$(head -n1 "$fd_file")"
  for i in $(seq 1 100); do
    if xdpyinfo >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  fail "Xvfb on $DISPLAY does not answer"
}

# start_openbox: openbox on DISPLAY, its PID in WM_PID; returns once it
# manages the screen.
start_openbox() {
  openbox --sm-disable >/dev/null 2>&1 &
  WM_PID=$!
  track "$WM_PID"
  wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window'
  # openbox names itself a moment before it takes map requests: a window
  # mapped sooner is never managed (nor shown).
  sleep 0.3
}

# start_editor COMMAND...: COMMAND (a capture straight into the editor, or a
# wrapper of one) in the background, its standard error in $SCRATCH/editor.err;
# returns once its window is there and active. Sets editor (the PID), window,
# and x and y, the window's top-left (the caller's locals of those names, where
# it has them).
start_editor() {
  "$@" >/dev/null 2>"$SCRATCH/editor.err" &
  editor=$!
  track "$editor"
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Lumenkite$' | head -n1)
  [ -n "$window" ] || fail "no editor window"
  xdotool windowactivate --sync "$window"
  sleep 0.3
  read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
}

# start_area_capture [HINT_SHOWN]: an area capture, its output in ./out and
# ./err; returns once the overlay shows its hint (HINT_SHOWN, a command, says
# so; overlay_hint_shown unless given). Sets pid and win (the caller's locals
# of those names, where it has them).
start_area_capture() {
  "$BIN" capture --settle 0 >out 2>err &
  pid=$!
  track "$pid"
  wait_for "the overlay" editor_window
  win=$(editor_window)
  WAIT_SECONDS=30 wait_for "the overlay's hint" "${1:-overlay_hint_shown}"
}

# The overlay's hint is on screen: white in a band across the screen's centre.
overlay_hint_shown() {
  local w h
  read -r w h < <(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[1], d[2]}')
  test "$(import -window root png:- | convert - -crop "600x60+$((w / 2 - 300))+$((h / 2 - 30))" +repage \
    -fill black +opaque white -format '%[fx:maxima.r]' info:)" = 1
}
