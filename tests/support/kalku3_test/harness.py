# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs kalku3-headless in a fresh directory and reads back what it left: the exit code, the
text screen's lines, the files, and the screenshots as colour-number grids."""
import os
import subprocess
import tempfile

from kalku3_test.paths import GLYPH_FILE, RUNNER
from kalku3_test.png import Png


class Run:
    def __init__(self, code, stdout, stderr, directory):
        self.code, self.stdout, self.stderr, self.dir = code, stdout, stderr, directory

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def shot(self, name):
        """A screenshot: an indexed PNG of the sixteen colour numbers, every row unfiltered."""
        png = Png(self.read(name))
        assert png.colour_type == 3 and set(png.filters) == {0}, name
        return png


def run(script, files=None, env=None, glyph_file=True, directory=None, timeout=60, args=()):
    """Runs the script; `files` maps names to bytes placed in the directory first; `args` go
    before the script (--writer ID, --log=SETTING)."""
    d = directory or tempfile.mkdtemp(prefix="kalku3-e2e-")
    if glyph_file and not os.path.exists(os.path.join(d, "myfont.dat")):
        with open(GLYPH_FILE, "rb") as src, open(os.path.join(d, "myfont.dat"), "wb") as dst:
            dst.write(src.read())
    for name, data in (files or {}).items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    full_env = dict(os.environ)
    full_env.pop("KALKU3_FAULTS", None)
    full_env.update(env or {})
    p = subprocess.run([RUNNER, *args, "-"], input=script.encode("utf-8"), cwd=d, env=full_env,
                       capture_output=True, timeout=timeout)
    return Run(p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8"), d)


# ---- What the screens should show ------------------------------------------------------

# CWI-2, the program's code page: code page 437 with these Hungarian letters in place of others.
HUNGARIAN = {"Í": 0x8D, "Á": 0x8F, "ő": 0x93, "Ó": 0x95, "ű": 0x96, "Ú": 0x97, "Ű": 0x98, "Ő": 0xA7}


def cwi2(text):
    """The program's bytes (CWI-2) for a readable text."""
    out = bytearray()
    for ch in text:
        out += bytes([HUNGARIAN[ch]]) if ch in HUNGARIAN else ch.encode("cp437")
    return bytes(out)


def glyph_cells(text, colour, outlined):
    """{(dx, dy): colour} of the pixels a text draws, by the glyph file and the edge rule."""
    drawn = {}
    for k, byte in enumerate(cwi2(text)):
        rows = GLYPHS[16 * byte:16 * byte + 16]

        def lit(c, r):
            return 0 <= c <= 7 and 0 <= r <= 15 and rows[r] & (0x80 >> c)

        def edge(c, r):
            return (1 <= c <= 7 and 0 <= r <= 14 and not lit(c, r)
                    and (lit(c - 1, r) or lit(c, r + 1) or lit(c - 1, r + 1)))

        for r in range(16):
            for c in range(8):
                if lit(c, r):
                    drawn[(8 * k + c, r)] = colour
                elif outlined and colour > 0 and (edge(c, r) or (2 <= c <= 7 and 0 <= r <= 13 and edge(c - 1, r + 1))):
                    drawn[(8 * k + c, r)] = 0
    return drawn


def shows_text(png, x, y, text, colour, outlined=False, background=None):
    """True when the text's pixels are on the screen at (x, y), and, if a background colour
    is given, every other pixel of its cells has that colour."""
    drawn = glyph_cells(text, colour, outlined)
    for k in range(len(cwi2(text))):
        for r in range(16):
            for c in range(8):
                want = drawn.get((8 * k + c, r), background)
                if want is not None and png[x + 8 * k + c, y + r] != want:
                    return False
    return True


with open(GLYPH_FILE, "rb") as _f:
    GLYPHS = _f.read()


def solve(peg=3, lift="Up", drop="Down"):
    """The key presses of an optimal game that builds the tower on `peg`."""
    moves = []

    def hanoi(n, src, dst, via):
        if n:
            hanoi(n - 1, src, via, dst)
            moves.append((src, dst))
            hanoi(n - 1, via, dst, src)

    hanoi(5, 1, peg, 6 - 1 - peg)
    count, selected, keys = {1: 5, 2: 0, 3: 0}, 1, []
    for src, dst in moves:
        while selected != src:
            d = 1 if src > selected else -1
            keys.append("Right" if d > 0 else "Left")
            selected = selected + d if count[selected + d] else selected + 2 * d
        keys.append(lift)
        hover = src
        while hover != dst:
            d = 1 if dst > hover else -1
            keys.append("Right" if d > 0 else "Left")
            hover += d
        keys.append(drop)
        count[src] -= 1
        count[dst] += 1
        selected = dst
    return "press " + " ".join(keys) + "\n"


MENU = "wait 500\n"               # the title menu is up
START_GAME = MENU + "press 1\nwait 200\n"
END = "press Esc\nwait 300\n"     # from the title menu: the end of the program
