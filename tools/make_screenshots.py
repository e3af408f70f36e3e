#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the README's screenshots with the headless runner (with tests/support on
PYTHONPATH, as the Makefile and ctest set it):
    python3 tools/make_screenshots.py [BUILD]           writes them into docs/screens/
    python3 tools/make_screenshots.py --check [BUILD]   compares them with docs/screens/

With --check nothing is written: each screenshot is made again and compared with the
committed one byte for byte, so a change of any screen fails until the pictures are made
again on purpose (without --check) and committed with the change.
"""
import os
import shutil
import sys
import tempfile

from kalku3_test import harness

HERE = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
check = "--check" in args
args = [a for a in args if a != "--check"]
if args:
    harness.RUNNER = os.path.join(os.path.abspath(args[0]), "kalku3-headless")
SCREENS = os.path.normpath(os.path.join(HERE, "..", "docs", "screens"))


def make(out):
    """Writes every screenshot into the folder `out`."""
    game = harness.START_GAME + harness.solve(3)
    scripts = {
        "menu": harness.MENU + "shot menu.png\n" + harness.END,
        "play": harness.START_GAME + "press Up Right Right Down Up Right\nwait 4000\nshot play.png\nquit\nwait 100\n",
        "name": game + "wait 1500\ntype Kiss Éva\nshot name.png\npress Enter\nwait 300\nshot list.png\n"
                "press Space\nwait 300\n" + harness.END,
    }
    for script in scripts.values():
        r = harness.run(script)
        for png in os.listdir(r.dir):
            if png.endswith(".png"):
                shutil.copy(os.path.join(r.dir, png), os.path.join(out, png))
    # A result that is not good enough: a full list of better pupils.
    full = b"".join(bytes([4]) + b"Anna" + bytes(16) + (20).to_bytes(2, "little") + (5).to_bytes(2, "little")
                    for _ in range(10))
    r = harness.run(game + "wait 2500\nshot sorry.png\npress Space\nwait 300\n" + harness.END,
                    files={"kalku3.dat": full})
    shutil.copy(r.path("sorry.png"), os.path.join(out, "sorry.png"))


def how_they_differ(new, old):
    """What differs between two screenshots' bytes, in words."""
    try:
        a, b = harness.Png(new), harness.Png(old)
    except Exception:  # not a PNG as the runner writes it
        return "the committed file is not a screenshot of the runner"
    pixels = sum(1 for y in range(a.height) for x in range(a.width) if a.rows[y][x] != b.rows[y][x])
    colours = [c for c in range(16) if a.palette[c] != b.palette[c]]
    if pixels == 0 and not colours:
        return "the same picture in other bytes (another PNG encoder or zlib?)"
    return f"{pixels} pixels and {len(colours)} colours differ"


def main():
    if not check:
        make(SCREENS)
        print("screenshots in", SCREENS, sorted(os.listdir(SCREENS)))
        return 0
    with tempfile.TemporaryDirectory(prefix="kalku3-screens-") as fresh:
        make(fresh)
        made = sorted(os.listdir(fresh))
        committed = sorted(n for n in os.listdir(SCREENS) if n.endswith(".png"))
        differ = []
        for name in sorted(set(made) | set(committed)):
            a, b = os.path.join(fresh, name), os.path.join(SCREENS, name)
            if not (os.path.exists(a) and os.path.exists(b)):
                differ.append(f"{name}: {'not made' if not os.path.exists(a) else 'not committed'}")
                continue
            with open(a, "rb") as fa, open(b, "rb") as fb:
                new, old = fa.read(), fb.read()
            if new != old:
                differ.append(f"{name}: {how_they_differ(new, old)}")
    for line in differ:
        print(line)
    if differ:
        print(f"{len(differ)} screenshot(s) differ from docs/screens/; if the change is meant, run "
              "python3 tools/make_screenshots.py BUILD and commit the pictures with it")
        return 1
    print("every screenshot is as committed:", ", ".join(made))
    return 0


if __name__ == "__main__":
    sys.exit(main())
