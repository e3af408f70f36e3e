#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the program's icons from its own drawing: the headless runner starts a game, the
screenshot's left peg with its tower of five disks is cut out and scaled to each size.

usage: make_icons.py --runner BUILD/kalku3-headless --out DIR [--sizes 16,32,48,64,128,256]
                     [--pattern kalku3-{size}.png] [--font myfont.dat] [--ico FILE]

Writes one RGB PNG a size, DIR/PATTERN with {size} replaced (for the hicolor theme:
--pattern '{size}x{size}/apps/kalku3.png'); with --ico, also a Windows icon file holding
every size (each as PNG, which Windows takes since Vista; sizes up to 256). The same runner
gives the same bytes."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from kalku3_test import png

HERE = os.path.dirname(os.path.abspath(__file__))

# The opening of a game: the title menu, "1", the play screen with the tower on peg 1.
SCRIPT = "wait 500\npress 1\nwait 200\nshot board.png\nquit\nwait 100\n"
# The square cut from the 640 x 480 screen: the left peg's centre is x 150, its largest
# disk spans 93..207, the base's top row is 450 and its last row 461.
CROP_LEFT, CROP_TOP, CROP_SIZE = 86, 334, 128

DEFAULT_SIZES = "16,32,48,64,128,256"


def weights(src, dst):
    """For each output position, [(source index, weight)] of an area-averaging resample of
    src samples to dst samples (weights of one output sum to 1)."""
    out = []
    scale = src / dst
    for i in range(dst):
        lo, hi = i * scale, (i + 1) * scale
        taps = []
        j = int(lo)
        while j < hi and j < src:
            overlap = min(hi, j + 1) - max(lo, j)
            if overlap > 1e-12:
                taps.append((j, overlap / scale))
            j += 1
        out.append(taps)
    return out


def resample(pixels, src, dst):
    """A square of src x src RGB tuples scaled to dst x dst by area averaging: each output
    pixel is the mean of the source area it covers, so whole factors up are plain copies."""
    taps = weights(src, dst)
    rows = []
    for row in pixels:  # horizontally first
        rows.append([tuple(sum(row[j][c] * w for j, w in t) for c in range(3)) for t in taps])
    out = []
    for t in taps:  # then vertically
        out.append([tuple(min(255, int(sum(rows[j][x][c] * w for j, w in t) + 0.5)) for c in range(3))
                    for x in range(dst)])
    return out


def png_rgb(pixels):
    """The bytes of an 8-bit RGB PNG of the rows of RGB tuples; nothing varies between runs."""
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(pngs):
    """The bytes of a Windows .ico of [(size, PNG bytes)]: the directory, then the images."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, images = b"", b""
    for size, data in pngs:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(images))
        images += data
    return header + entries + images


def write_atomically(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def pad(square, n):
    """`square` (rows of RGB tuples) with `n` pixels of its top left corner's colour round it,
    and its new side."""
    side = len(square) + 2 * n
    fill = square[0][0]
    rows = [[fill] * side for _ in range(n)]
    rows += [[fill] * n + list(row) + [fill] * n for row in square]
    rows += [[fill] * side for _ in range(n)]
    return rows, side


def render_board(runner, font):
    """The play screen at the start of a game, as the runner draws it: rows of RGB tuples."""
    with tempfile.TemporaryDirectory(prefix="kalku3-icons-") as d:
        with open(font, "rb") as src, open(os.path.join(d, "myfont.dat"), "wb") as dst:
            dst.write(src.read())
        p = subprocess.run([os.path.abspath(runner), "-"], input=SCRIPT.encode(), cwd=d,
                           capture_output=True, timeout=60)
        shot = os.path.join(d, "board.png")
        if not os.path.exists(shot):
            raise RuntimeError(f"the runner made no screenshot (exit {p.returncode}): "
                               f"{p.stderr.decode(errors='replace').strip()}")
        board = png.read(shot)
    if (board.width, board.height) != (640, 480):
        raise RuntimeError(f"the screenshot is {board.width} x {board.height}, not 640 x 480")
    return board.rgb_rows()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Makes the icons from the game's board.")
    ap.add_argument("--runner", required=True, help="the headless runner, kalku3-headless")
    ap.add_argument("--out", required=True, help="the folder the icons go to (created)")
    ap.add_argument("--sizes", default=DEFAULT_SIZES, help=f"pixel sizes, comma-separated ({DEFAULT_SIZES})")
    ap.add_argument("--pattern", default="kalku3-{size}.png",
                    help="each icon's path under --out; {size} is its size (kalku3-{size}.png)")
    ap.add_argument("--font", help="the glyph file (default: beside the runner, else data/myfont.dat)")
    ap.add_argument("--ico", help="also write a Windows icon file of every size here")
    ap.add_argument("--maskable", action="store_true",
                    help="a maskable icon: the board in the middle 56 %% (inside the mask safe zone, a circle of 80 %%), on its own background to the edges, so "
                         "a launcher's round or rounded mask cuts only background")
    args = ap.parse_args(argv)

    try:
        sizes = [int(s) for s in args.sizes.split(",") if s.strip()]
    except ValueError:
        ap.error(f"--sizes: not a list of numbers: {args.sizes}")
    if not sizes or any(s < 1 or s > 4096 for s in sizes):
        ap.error("--sizes: each size from 1 to 4096")
    if args.ico and any(s > 256 for s in sizes):
        ap.error("--ico: a Windows icon holds sizes up to 256")
    if "{size}" not in args.pattern and len(sizes) > 1:
        ap.error("--pattern: needs {size} when there is more than one size")
    font = args.font
    if font is None:
        beside = os.path.join(os.path.dirname(os.path.abspath(args.runner)), "myfont.dat")
        font = beside if os.path.exists(beside) else os.path.join(HERE, "..", "data", "myfont.dat")

    try:
        screen = render_board(args.runner, font)
    except (OSError, RuntimeError, ValueError, subprocess.SubprocessError) as e:
        print(f"make_icons.py: {e}", file=sys.stderr)
        return 1
    square = [row[CROP_LEFT:CROP_LEFT + CROP_SIZE] for row in screen[CROP_TOP:CROP_TOP + CROP_SIZE]]
    side = CROP_SIZE
    if args.maskable:
        square, side = pad(square, round(CROP_SIZE * 0.22 / 0.56))
    pngs = []
    for size in sizes:
        data = png_rgb(resample(square, side, size))
        write_atomically(os.path.join(args.out, args.pattern.format(size=size)), data)
        pngs.append((size, data))
    if args.ico:
        write_atomically(args.ico, ico(pngs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
