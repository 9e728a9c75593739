#!/usr/bin/env bash
# Resident memory of an idle tray with its icon shown: as a StatusNotifierItem
# (limit 25 MB) and docked in an XEmbed tray (for comparison).
# Usage: bench/tray_memory.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
export LUMENKITE_BIN=$build/lumenkite LUMENKITE_BUILD_DIR=$build LUMENKITE_SOURCE_DIR=$PWD
source tests/e2e/lib/common.sh
source tests/e2e/lib/tray_bus.sh

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Context switches of all the tray's threads: an idle tray should make none.
switches() { cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s }'; }

# Idle for a while, then the figure; a tray that wakes up for nothing would grow.
measure() {
  sleep 3
  local before after woken
  before=$(rss_kib "$TRAY_PID")
  woken=$(switches "$TRAY_PID")
  sleep 2
  after=$(rss_kib "$TRAY_PID")
  woken=$(($(switches "$TRAY_PID") - woken))
  echo "$after"
  [ "$after" -le $((before + 64)) ] || echo "warning: resident memory grew from $before to $after KiB while idle" >&2
  [ "$woken" -eq 0 ] || echo "warning: the idle tray woke up $woken times in 2 s" >&2
}

write_config 3
start_bus

# StatusNotifierItem: a watcher on the bus, no X display.
start_watcher "$SCRATCH/watcher.log"
(unset DISPLAY; exec "$BIN" tray 2>"$SCRATCH/sni.err") &
TRAY_PID=$!
track "$TRAY_PID"
wait_for "the registration" grep -q '^registered ' "$SCRATCH/watcher.log"
sni=$(measure)
kill "$TRAY_PID" "$WATCHER_PID"

# XEmbed: no watcher, trayer under Xvfb.
start_xvfb 640x480x24
trayer --edge top --align left --widthtype request --height 32 --SetDockType false >/dev/null 2>&1 &
track $!
wait_for "the tray panel" xdotool search --name '^panel$'
"$BIN" tray 2>"$SCRATCH/xembed.err" &
TRAY_PID=$!
track "$TRAY_PID"
wait_for "the icon in the panel" sh -c "xwininfo -root -tree | grep -q '\"Lumenkite\": (\"lumenkite\"'"
xembed=$(measure)

awk -v sni="$sni" -v xembed="$xembed" 'BEGIN {
  printf "tray resident memory, StatusNotifierItem: %6.1f MB (limit 25 MB)\n", sni / 1024
  printf "tray resident memory, XEmbed (GTK):       %6.1f MB\n", xembed / 1024
}'
[ "$sni" -le $((25 * 1024)) ] || { echo "over the limit" >&2; exit 1; }
