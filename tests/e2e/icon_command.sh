#!/usr/bin/env bash
# The icon command through the real executable: sizes, its checks and
# messages, and the pixels of the written PNG.
source "$(dirname "$0")/lib/common.sh"

cd "$SCRATCH"

# png_info FILE [X,Y ...]: "W H" then "R G B A" per pixel asked for.
png_info() {
  python3 - "$@" <<'EOF'
import struct, sys, zlib
path, points = sys.argv[1], sys.argv[2:]
data = open(path, 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
        interlace = body[12]
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
print(w, h)
if not points:
    sys.exit(0)
assert depth == 8 and interlace == 0, (depth, interlace)
channels = {6: 4, 2: 3, 4: 2, 0: 1}[colour]
raw, stride = zlib.decompress(idat), w * channels
rows, prev, off = [], bytearray(stride), 0
for _ in range(h):
    f, line = raw[off], bytearray(raw[off + 1:off + 1 + stride])
    off += 1 + stride
    for i in range(stride):
        a = line[i - channels] if i >= channels else 0
        b, c = prev[i], prev[i - channels] if i >= channels else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
for point in points:
    x, y = map(int, point.split(','))
    px = rows[y][x * channels:(x + 1) * channels]
    if channels == 3: px += bytes([255])
    if channels == 2: px = bytes([px[0]] * 3) + px[1:]
    if channels == 1: px = bytes([px[0]] * 3) + bytes([255])
    print(*px)
EOF
}

# run_icon ARGS...: sets status, out and err.
run_icon() {
  set +e
  "$BIN" icon "$@" >"$SCRATCH/stdout" 2>"$SCRATCH/stderr"
  status=$?
  set -e
  # Keep trailing line feeds: the report is compared byte for byte.
  out=$(cat "$SCRATCH/stdout"; printf x)
  out=${out%x}
  err=$(cat "$SCRATCH/stderr"; printf x)
  err=${err%x}
}

# Sizes that succeed: SIZE as given, the side of the written PNG.
while read -r size side; do
  rm -f icon.png
  if [ "$size" = "-" ]; then run_icon icon.png; else run_icon icon.png "$size"; fi
  expect_eq "status for SIZE $size" 0 "$status"
  expect_eq "stderr for SIZE $size" "" "$err"
  expect_eq "stdout for SIZE $size" "" "$out"
  expect_eq "PNG size for SIZE $size" "$side $side" "$(png_info icon.png)"
done <<'EOF'
16 16
1024 1024
0064 64
+32 32
- 256
EOF

# Arguments after SIZE change nothing.
run_icon extra.png 20 whatever else
expect_eq "status with extra arguments" 0 "$status"
expect_eq "PNG size with extra arguments" "20 20" "$(png_info extra.png)"

# The written pixels at 64 are the renderer's.
run_icon pixels.png 64
expect_eq "status at 64" 0 "$status"
expected="64 64
45 211 191 0
46 206 192 255
48 198 195 87
56 167 203 255
255 255 255 255
255 255 255 255
255 255 255 255
79 71 229 0"
expect_eq "pixels at 64" "$expected" \
  "$(png_info pixels.png 0,0 32,2 5,6 20,20 13,13 32,24 32,32 32,63)"

# Failures: arguments, then the exact report on standard error.
echo text >"$SCRATCH/plain"
while IFS='|' read -r what message args; do
  # shellcheck disable=SC2086
  run_icon $args
  expect_eq "status for $what" 1 "$status"
  expect_eq "stderr for $what" "Error: $message"$'\n' "$err"
  expect_eq "stdout for $what" "" "$out"
done <<'EOF'
no output path|usage: lumenkite icon OUT.png [SIZE]|
SIZE 15|SIZE must be between 16 and 1024|small.png 15
SIZE 1025|SIZE must be between 16 and 1024|big.png 1025
SIZE 0|SIZE must be between 16 and 1024|zero.png 0
SIZE 4294967296|number too large to fit in target type|huge.png 4294967296
SIZE 64px|invalid digit found in string|px.png 64px
no extension|The image format could not be determined|noext 32
unknown extension|The file extension `."xyz"` was not recognized as an image format|icon.xyz 32
missing folder|No such file or directory (os error 2)|missing/icon.png 32
file as folder|Not a directory (os error 20)|plain/icon.png 32
EOF

run_icon empty.png ""
expect_eq "status for empty SIZE" 1 "$status"
expect_eq "stderr for empty SIZE" "Error: cannot parse integer from empty string"$'\n' "$err"

# No file is left behind by a failed command.
for f in small.png big.png zero.png huge.png empty.png px.png noext icon.xyz; do
  [ ! -e "$f" ] || fail "$f was written by a failed command"
done
[ ! -e missing ] || fail "the missing folder was created"

[ "$(cat plain)" = text ] || fail "the file in the way was changed"

# Through a symbolic link the linked file is written and the link stays.
mkdir real
ln -s real/icon.png real-link.png
run_icon real-link.png 20
expect_eq "status through a link" 0 "$status"
[ -L real-link.png ] || fail "the link was replaced"
expect_eq "PNG size through a link" "20 20" "$(png_info real/icon.png)"

# A folder that may not be written: a new file fails, a writable file in it
# is written in place. Root may write anywhere, so root runs it as nobody.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$SCRATCH"
fi
mkdir readonly
echo old >readonly/open.png
chmod 666 readonly/open.png
chmod 555 readonly
set +e
"${as_user[@]}" "$BIN" icon readonly/icon.png 32 >"$SCRATCH/stdout" 2>"$SCRATCH/stderr"
status=$?
set -e
expect_eq "status for a read-only folder" 1 "$status"
expect_eq "stderr for a read-only folder" "Error: Permission denied (os error 13)" "$(cat "$SCRATCH/stderr")"
"${as_user[@]}" "$BIN" icon readonly/open.png 24 || fail "the writable file in a read-only folder was not written"
expect_eq "PNG size written in place" "24 24" "$(png_info readonly/open.png)"
expect_eq "read-only folder" "open.png" "$(ls -A readonly)"
chmod 755 readonly

echo "icon command: ok"
