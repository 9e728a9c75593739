#!/usr/bin/env bash
# The capture command through the real executable under Xvfb: the line
# "grabbed" and nothing else on standard output, one and two RandR monitors,
# and the failures that must leave standard output empty.
source "$(dirname "$0")/lib/common.sh"

cd "$SCRATCH"

# run_capture ARGS...: runs "capture ARGS" with its output in out and err,
# leaving its exit status in $status. Once an editor opens after "grabbed"
# the process keeps running; then it is stopped after the line was seen.
run_capture() {
  : >out
  : >err
  "$BIN" capture "$@" >out 2>err &
  local pid=$! i
  for i in $(seq 1 200); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if [ "$(wc -c <out)" -ge 8 ]; then
      sleep 1
      kill "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.05
  done
  status=0
  wait "$pid" || status=$?
  # Ended by us while the editor was open: the grab itself succeeded.
  if [ "$status" -eq 143 ] && [ "$(wc -c <out)" -ge 8 ]; then status=0; fi
}

expect_grabbed() {
  run_capture "$@"
  expect_eq "status of capture $*" 0 "$status"
  expect_eq "standard output of capture $*" "$(printf 'grabbed\n' | od -An -c)" "$(od -An -c <out)"
}

start_xvfb 640x480x24

expect_grabbed --settle 0
expect_eq "standard error of a grab" "" "$(cat err)"
expect_grabbed --mode screen --settle 0
expect_grabbed --mode area --delay 0 --settle 1

# Two monitors that do not fill the screen, the pointer on the right one.
xrandr --setmonitor LEFT 400/106x480/127+0+0 screen >/dev/null
xrandr --setmonitor RIGHT 240/63x200/53+400+0 none >/dev/null
expect_eq "monitors" "Monitors: 2" "$(xrandr --listmonitors | head -n1)"
xdotool mousemove 500 100
expect_grabbed --mode area --settle 0
expect_grabbed --mode screen --settle 0
# Pointer on the screen but on no monitor: the first monitor is taken.
xdotool mousemove 500 300
expect_grabbed --mode screen --settle 0

# A monitor reaching past the root window: the server refuses the copy.
xrandr --setmonitor WIDE 700/185x200/53+0+0 none >/dev/null
run_capture --mode area --settle 0
expect_eq "status of a refused copy" 1 "$status"
expect_eq "standard output of a refused copy" "" "$(cat out)"
case "$(cat err)" in
  "Error: cannot capture monitor: X error BadMatch"*) ;;
  *) fail "unexpected error of a refused copy: $(cat err)" ;;
esac
xrandr --delmonitor WIDE >/dev/null

# No server behind DISPLAY.
n=$((5000 + $$ % 20000))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
for mode in area screen; do
  DISPLAY=":$n" run_capture --mode "$mode" --settle 0
  expect_eq "status without a server ($mode)" 1 "$status"
  expect_eq "standard output without a server ($mode)" "" "$(od -An -c <out)"
  expect_eq "standard error without a server ($mode)" "Error: cannot list monitors: cannot open display ':$n'" "$(cat err)"
done

# A server that refuses us: it wants a cookie we do not have.
xauth -f "$SCRATCH/server.auth" add :0 . 0123456789abcdef0123456789abcdef
exec 8>"$SCRATCH/refusing.display"
Xvfb -displayfd 8 -screen 0 320x200x24 -noreset -nolisten tcp -auth "$SCRATCH/server.auth" >/dev/null 2>&1 &
track $!
exec 8>&-
for i in $(seq 1 100); do [ -s "$SCRATCH/refusing.display" ] && break; sleep 0.05; done
refusing=":$(head -n1 "$SCRATCH/refusing.display")"
DISPLAY=$refusing XAUTHORITY=/dev/null run_capture --settle 0
expect_eq "status of a refused connection" 1 "$status"
expect_eq "standard output of a refused connection" "" "$(od -An -c <out)"
expect_eq "last line of a refused connection" "Error: cannot list monitors: cannot open display '$refusing'" "$(tail -n1 err)"

echo "capture command: ok"
