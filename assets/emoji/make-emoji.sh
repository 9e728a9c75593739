#!/usr/bin/env bash
# Renders the 80 palette emoji to 96 x 96 RGBA PNGs from the Twemoji SVGs of
# npm @twemoji/svg@15.0.0. A maintenance tool: the build only embeds the
# committed PNGs and never runs this. Needs npm and rsvg-convert
# (librsvg2-bin); python3 checks the PNG headers.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)

# Code points in palette order.
codes=(
  1f600 1f603 1f604 1f601 1f606 1f605 1f602 1f923
  1f60a 1f607 1f642 1f609 1f60d 1f970 1f618 1f60b
  1f60e 1f913 1f914 1f610 1f611 1f644 1f634 1f62c
  1f622 1f62d 1f621 1f631 1f633 1f973 1f92f 1f97a
  1f44d 1f44e 1f44c 1f44f 1f64f 1f4aa 1f440 1f446
  1f447 1f448 1f449 1f91d 1f64c 1f44b 270b 1f91e
  1f496 1f494 1f4af 1f525 2b50 2728 1f389 1f3c6
  1f451 1f4a1 1f680 1f41b 1f4cc 1f50d 1f512 1f4ac
  2705 274c 2753 2757 1f6ab 26d4 1f534 1f7e2
  1f7e1 1f535 1f7e0 1f7e3 2b1b 2b1c 1f3af 1f355
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @twemoji/svg@15.0.0 >/dev/null && tar xzf twemoji-svg-15.0.0.tgz)

for c in "${codes[@]}"; do
  rsvg-convert --width 96 --height 96 --format png \
    --output "$out/$c.png" "$work/package/$c.svg"
done

# Every file must be 96 x 96, 8-bit, colour type 6 (RGBA), not interlaced.
python3 - "$out" "${codes[@]}" <<'PY'
import struct, sys
folder, codes = sys.argv[1], sys.argv[2:]
for c in codes:
    with open(f"{folder}/{c}.png", "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", c
    w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", head[16:29])
    if (w, h, depth, ctype, interlace) != (96, 96, 8, 6, 0):
        sys.exit(f"{c}.png: {w}x{h} depth {depth} colour type {ctype} interlace {interlace}")
print(f"{len(codes)} pictures checked")
PY
