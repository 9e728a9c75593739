#!/usr/bin/env python3
"""Finds the settings window's widgets in a screenshot of its inside.

Usage: settings_layout.py RGB_FILE WIDTH PIXELS_PER_POINT
Prints "NAME X Y" lines in window pixels: delay0, delay3, delay5, delay7,
delay10 (the delay buttons), "selected NAME 0" for the selected one, checkbox, "checked 0|1 0", button0.. (the enabled buttons of the lowest button row, left
to right), and "status N": bright pixels right of the last button (the label).
The pointer must be outside the window: a hovered widget changes colour.
"""
import sys

path, width, ppp = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
data = open(path, 'rb').read()
height = len(data) // (3 * width)

HEADER = (31, 57, 88)   # a selected selectable
BUTTON = (36, 70, 110)  # an enabled button
FRAME = (29, 47, 73)    # sliders, text fields, check box


def pixel(x, y):
    i = 3 * (width * y + x)
    return data[i], data[i + 1], data[i + 2]


def bright(p):
    return max(p) > 110


def mask(colour):
    m = bytearray(width * height)
    for i in range(width * height):
        r, g, b = data[3 * i], data[3 * i + 1], data[3 * i + 2]
        if abs(r - colour[0]) <= 3 and abs(g - colour[1]) <= 3 and abs(b - colour[2]) <= 3:
            m[i] = 1
    return m


def boxes(colour, min_size):
    """Bounding boxes (x0, y0, x1, y1) of the areas of one colour."""
    inside = mask(colour)
    seen = bytearray(width * height)
    found = []
    for first in range(width * height):
        if not inside[first] or seen[first]:
            continue
        seen[first] = 1
        stack = [first]
        x0 = x1 = first % width
        y0 = y1 = first // width
        count = 0
        while stack:
            i = stack.pop()
            x, y = i % width, i // width
            count += 1
            x0, x1, y0, y1 = min(x0, x), max(x1, x), min(y0, y), max(y1, y)
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                j = width * ny + nx
                if 0 <= nx < width and 0 <= ny < height and inside[j] and not seen[j]:
                    seen[j] = 1
                    stack.append(j)
        if count >= min_size:
            found.append((x0, y0, x1, y1))
    return found


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


frame_height = 19 * ppp
out = []

headers = [b for b in boxes(HEADER, int(40 * ppp * ppp)) if b[3] - b[1] < 2 * frame_height]
if len(headers) > 1:
    sys.exit(f'more than one selected delay button: {headers}')
if headers:
    band = headers[0][1], headers[0][3]
else:
    # No delay selected: the row of text between the colour button and the first slider.
    sliders = sorted(b for b in boxes(FRAME, int(2000 * ppp * ppp)) if b[2] - b[0] > 200 * ppp)
    if not sliders:
        sys.exit('no sliders')
    top = sliders[0][1]
    band = int(top - frame_height * 1.1), top - 2
# The row's texts: runs of columns with bright pixels, the label first.
runs, start, last = [], None, None
for x in range(width):
    if any(bright(pixel(x, y)) for y in range(band[0], band[1] + 1)):
        if start is not None and x - last > 9 * ppp:
            runs.append((start, last))
            start = None
        if start is None:
            start = x
        last = x
if start is not None:
    runs.append((start, last))
if len(runs) != 6:
    sys.exit(f'expected the delay label and five buttons, found {runs}')
y = (band[0] + band[1]) // 2
for name, (a, b) in zip(('delay0', 'delay3', 'delay5', 'delay7', 'delay10'), runs[1:]):
    out.append((name, (a + b) // 2, y))
    if headers and headers[0][0] <= (a + b) // 2 <= headers[0][2]:
        out.append(('selected', name, 0))

squares = [b for b in boxes(FRAME, int(100 * ppp * ppp))
           if abs((b[2] - b[0]) - (b[3] - b[1])) <= 2 and abs(b[3] - b[1] + 1 - frame_height) <= 2 * ppp]
if len(squares) != 1:
    sys.exit(f'expected one check box, found {squares}')
out.append(('checkbox',) + centre(squares[0]))
x0, y0, x1, y1 = squares[0]
mark = sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if pixel(x, y)[2] > 200)
out.append(('checked', int(mark > 10 * ppp * ppp), 0))

buttons = [b for b in boxes(BUTTON, int(100 * ppp * ppp)) if abs(b[3] - b[1] + 1 - frame_height) <= 2 * ppp]
row = max(b[1] for b in buttons)
buttons = sorted(b for b in buttons if abs(b[1] - row) <= 2)
for i, b in enumerate(buttons):
    out.append((f'button{i}',) + centre(b))
last = buttons[-1]
status = sum(1 for y in range(last[1], last[3] + 1) for x in range(last[2] + 1, width) if bright(pixel(x, y)))
out.append(('status', status, 0))
for name, x, y in out:
    print(name, x, y)
