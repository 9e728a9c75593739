#!/usr/bin/env bash
# What you see is what you save: a slow Pen and Marker stroke (press held,
# frames without movement, small steps) shows on screen as wide as it is in
# the saved image, at 1.0 and at 1.5 pixels per point.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

mkdir -p "$XDG_CONFIG_HOME/lumenkite"
cat >"$XDG_CONFIG_HOME/lumenkite/config.toml" <<'CONF'
color = [20, 40, 220]

[widths]
pen = 19.3
marker = 18
CONF

colour_box() { convert "$1" -alpha off -fuzz 1% -fill black +opaque "$2" -format '%@' info:; }
# band IMAGE X Y0 H: pixels of column X from Y0 (H of them) that differ from
# the grey background by at least half of the most any of them does.
band() {
  convert "$1" -crop "1x$4+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/.*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | awk '{
      d = ($1 > 128 ? $1 - 128 : 128 - $1) + ($2 > 128 ? $2 - 128 : 128 - $2) + ($3 > 128 ? $3 - 128 : 128 - $3)
      v[n++] = d; if (d > most) most = d }
    END { for (i = 0; i < n; i++) if (most > 0 && v[i] * 2 >= most) c++; print c + 0 }'
}

# stroke DPI TOOL_INDEX WHAT: draws one stroke with tool TOOL_INDEX (0 Select .. 8 Emoji)
# and checks its on-screen band against the saved image's.
stroke() {
  local dpi=$1 tool=$2 what=$3
  start_xvfb 1920x1080x24
  start_openbox
  local wm=$WM_PID
  echo "Xft.dpi: $dpi" | xrdb -merge
  xsetroot -solid '#808080'
  for i in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window && break; sleep 0.05; done
  local p
  p=$(awk "BEGIN{print $dpi / 96}")
  rm -rf "$HOME/Pictures"
  local pid win
  start_area_capture
  # A 400 x 300 pixel crop.
  xdotool mousemove 500 300
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mousemove 700 450
  sleep 0.1
  xdotool mousemove 900 600
  sleep 0.1
  xdotool mouseup 1
  wait_for "decorations" sh -c "xprop -id $win _NET_FRAME_EXTENTS | grep -q '= [1-9]'"
  sleep 0.5
  local cx cy
  IFS='x+' read -r _ _ cx cy <<<"$(geometry "$win")"
  # The tool's button: 8 points of padding, 4 of space, New screenshot and a
  # separator before the tools, 40 points from one tool to the next.
  xdotool mousemove "$(awk "BEGIN{printf \"%d\", $cx + (8 + 32 + 17 + $tool * 40 + 16) * $p}")" \
    "$(awk "BEGIN{printf \"%d\", $cy + (8 + 4 + 4 + 16) * $p}")" click 1
  sleep 0.3
  import -window "$win" before.png
  # The crop on screen, looked for in the middle third, below the toolbar and
  # above the status line.
  local box bw bh bx by below
  below=$(($(identify -format %h before.png) / 3))
  convert before.png -crop "0x$below+0+$below" +repage canvas.png
  box=$(colour_box canvas.png '#808080')
  IFS='x+' read -r bw bh bx by <<<"$box"
  by=$((by + below))
  [ "$bw" -ge 300 ] || fail "$what: no crop on screen ($box)"
  # Press, hold, then small steps with pauses: points repeat.
  local y=$((cy + by + bh / 2)) x0=$((cx + bx + bw / 5))
  xdotool mousemove "$x0" "$y"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.6
  local x
  for x in $(seq $((x0 + 2)) 3 $((x0 + bw / 2))); do
    xdotool mousemove "$x" "$y"
    sleep 0.02
  done
  sleep 0.3
  xdotool mouseup 1
  xdotool mousemove $((cx + 5)) $((cy + bh + by + 40))
  sleep 0.4
  import -window "$win" after.png
  local column=$((bx + bw / 5 + bw / 4))
  local shown
  shown=$(band after.png "$column" "$by" "$bh")
  xdotool key ctrl+s
  wait_for "the saved file" sh -c "ls $HOME/Pictures/*.png"
  local saved_png
  saved_png=$(ls "$HOME"/Pictures/*.png)
  local saved
  # Screen pixels per image pixel: the view scale times the pixels per point.
  local k
  k=$(awk "BEGIN{print $bw / $(identify -format %w "$saved_png")}")
  saved=$(band "$saved_png" "$(awk "BEGIN{printf \"%d\", ($column - $bx) / $k}")" 0 "$(identify -format %h "$saved_png")")
  local due
  due=$(awk "BEGIN{print $saved * $k}")
  awk "BEGIN{d = $shown - $due; exit !(d <= 1.01 && d >= -1.01)}" ||
    { cp after.png /tmp/sw_after.png; cp "$saved_png" /tmp/sw_saved.png; fail "$what: $shown pixels across on screen, $saved in the saved image (due on screen: $due)"; }
  echo "$what: on screen $shown, saved $saved"
  kill "$pid" "$wm" "$XVFB_PID"
  wait "$pid" "$wm" "$XVFB_PID" 2>/dev/null || true
}

stroke 96 1 "Pen at 1.0"
stroke 96 6 "Marker at 1.0"
stroke 144 1 "Pen at 1.5"
stroke 144 6 "Marker at 1.5"

echo "stroke width: ok"
