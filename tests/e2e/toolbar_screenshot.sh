#!/bin/bash
# The editor window under Xvfb at 1.0 and 1.5 pixels per point: the toolbar
# is drawn with every coloured tool icon on its button, in the row's order.
source "$LUMENKITE_SOURCE_DIR/tests/e2e/lib/common.sh"

start_xvfb 1920x1200x24
xsetroot -solid '#202830'

check_toolbar() { # DPI
  local dpi=$1 shot=$SCRATCH/toolbar-$1.png
  echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
  "$BIN" capture --mode screen >"$SCRATCH/out-$dpi" 2>"$SCRATCH/err-$dpi" &
  local pid=$!
  track "$pid"
  local win=""
  for _ in $(seq 1 100); do
    win=$(xdotool search --name '^Lumenkite$' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || fail "no editor window at dpi $dpi: $(cat "$SCRATCH/err-$dpi")"
  sleep 1.5 # first frames drawn
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$win")
  eval "$geometry"
  import -window root -crop "${WIDTH}x$((HEIGHT < 120 ? HEIGHT : 120))+$X+$Y" "$shot"
  [ -n "${LUMENKITE_BUILD_DIR:-}" ] && cp "$shot" "$LUMENKITE_BUILD_DIR/toolbar-$dpi.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true

  convert "$shot" -depth 8 "rgb:$SCRATCH/toolbar-$dpi.rgb"
  local ppp
  ppp=$(python3 -c "print($dpi / 96)")
  python3 - "$SCRATCH/toolbar-$dpi.rgb" "$WIDTH" "$ppp" <<'EOF' || fail "toolbar at dpi $dpi (see $shot)"
import sys
path, width, ppp = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
data = open(path, 'rb').read()
height = len(data) // (3 * width)
button = 32 * ppp
tools = [('Pen', (245, 150, 60)), ('Line', (120, 190, 255)), ('Arrow', (240, 90, 90)),
         ('Rect', (100, 200, 130)), ('Ellipse', (185, 135, 245)), ('Marker', (245, 205, 60))]

def near(p, c, tol=24):
    return all(abs(a - b) <= tol for a, b in zip(p, c))

centres = []
start = 0  # each icon is looked for right of the one before
for name, colour in tools:
    xs, ys = [], []
    for y in range(height):
        row = data[3 * width * y: 3 * width * (y + 1)]
        for x in range(start, width):
            if near(row[3 * x: 3 * x + 3], colour):
                xs.append(x)
                ys.append(y)
    # The leftmost button of that colour (action icons further right share some).
    first = min(xs) if xs else 0
    kept = [(x, y) for x, y in zip(xs, ys) if x <= first + button]
    xs, ys = [x for x, _ in kept], [y for _, y in kept]
    if len(xs) < 8 * ppp:
        sys.exit(f'{name}: only {len(xs)} pixels of its colour')
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    # The icon sits inside one 32-point button.
    if max(xs) - min(xs) > button or max(ys) - min(ys) > button:
        sys.exit(f'{name}: its colour spreads over {max(xs) - min(xs)} x {max(ys) - min(ys)} pixels')
    centres.append((name, cx, cy))
    start = int(max(xs)) + 1
for (a, ax, ay), (b, bx, by) in zip(centres, centres[1:]):
    step = bx - ax
    if abs(step - (32 + 8) * ppp) > 3 * ppp:
        sys.exit(f'{a} to {b}: {step} pixels apart')
    if abs(by - ay) > 10 * ppp: # the Marker's colour is its underline only
        sys.exit(f'{a} and {b} are not on one row')
print('ok', centres)
EOF
}

check_toolbar 96
check_toolbar 144
