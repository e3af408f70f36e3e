#!/usr/bin/env python3
"""Makes the README's screenshots with the headless runner: python3 tools/make_screenshots.py [BUILD]"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
if len(sys.argv) > 1:
    os.environ["KALKU3_BUILD"] = os.path.abspath(sys.argv[1])

import harness  # noqa: E402

harness.RUNNER = os.path.join(os.environ.get("KALKU3_BUILD", harness.BUILD), "kalku3-headless")
OUT = os.path.join(HERE, "..", "docs", "screens")

game = harness.START_GAME + harness.solve(3)
scripts = {
    "menu": harness.MENU + "shot menu.png\n" + harness.END,
    "play": harness.START_GAME + "press Up Right Right Down Up Right\nwait 4000\nshot play.png\nquit\nwait 100\n",
    "name": game + "wait 1500\ntype Kiss Éva\nshot name.png\npress Enter\nwait 300\nshot list.png\n"
            "press Space\nwait 300\n" + harness.END,
}
for name, script in scripts.items():
    r = harness.run(script)
    for png in os.listdir(r.dir):
        if png.endswith(".png"):
            shutil.copy(os.path.join(r.dir, png), os.path.join(OUT, png))
# A result that is not good enough: a full list of better pupils.
full = b"".join(bytes([4]) + b"Anna" + bytes(16) + (20).to_bytes(2, "little") + (5).to_bytes(2, "little")
                for _ in range(10))
r = harness.run(game + "wait 2500\nshot sorry.png\npress Space\nwait 300\n" + harness.END,
                files={"kalku3.dat": full})
shutil.copy(r.path("sorry.png"), os.path.join(OUT, "sorry.png"))
print("screenshots in", os.path.normpath(OUT), sorted(os.listdir(OUT)))
