#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window host's picture on real screen sizes: under Xvfb with openbox as the window
manager, at 1366 x 768 and 1920 x 1080, the window opens at the largest whole multiple of
640 x 480 that fits with its frame, and its picture fills a resized window and the full
screen at 4:3, centred, black around it. Every game pixel, read at its centre, has the colour
of the headless runner's screenshot of the same screen; where the factor is below 2, so that
a game pixel may have no screen pixel of its own, the picture must match the area average of
the headless one (nearest neighbour to a whole multiple, then smoothly down) instead.

usage: tests/window/test_scaling.py [--keep DIR], with KALKU3_BUILD the build folder and
tests/support on PYTHONPATH (as ctest runs it). --keep DIR writes each screenshot as
DIR/NAME.png.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from kalku3_test.paths import GLYPH_FILE, KALKU3, RUNNER
from kalku3_test.png import Png
from kalku3_test.xsession import XServer

W, H = 640, 480


def fail(what):
    raise SystemExit("window_scaling_test: FAIL: " + what)


def place(w, h, integer=False):
    """Where the picture lies in a w x h window: (x, y, width, height)."""
    k = min(w // W, h // H)
    if integer and k >= 1:
        pw, ph = W * k, H * k
    elif w * 3 >= h * 4:
        ph, pw = h, h * 4 // 3
    else:
        pw, ph = w, w * 3 // 4
    return (w - pw) // 2, (h - ph) // 2, pw, ph


class Game:
    def __init__(self, screen, kalku3, folder, args=()):
        self.screen = screen
        self.out = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([kalku3, *args], cwd=folder, env=screen.env, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        try:
            self.win = screen.window_of(self.proc, timeout=60)
        except AssertionError as e:
            if self.proc.poll() is not None:
                fail("the program ended with %d before its window showed (output: %s)"
                     % (self.proc.returncode, self.output()))
            where = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "bt"], capture_output=True,
                                   text=True).stdout[-1500:] if shutil.which("gdb") else ""
            self.proc.kill()
            self.proc.wait()
            fail("%s: %s (windows: %s) %s" % (" ".join(args) or "kalku3", e,
                                              screen.output("xdotool", "search", "--name", "Kalkulonia"), where))

    def output(self):
        self.out.seek(0)
        return self.out.read().decode(errors="replace")

    def geometry(self):
        info = self.screen.output("xwininfo", "-id", self.win)
        if "Width:" not in info or "Height:" not in info:
            return 0, 0  # not readable this moment (the window manager is busy with it)
        get = lambda key: int(info.split(key)[1].split()[0])  # noqa: E731
        return get("Width:"), get("Height:")

    def frame(self):
        """The window manager's frame around the window: left, right, top, bottom."""
        out = self.screen.output("xprop", "-id", self.win, "_NET_FRAME_EXTENTS")
        if "=" not in out:
            return 0, 0, 0, 0
        return tuple(int(v) for v in out.split("=")[1].split(","))

    def shot(self):
        """The window's pixels: (width, height, bytes of r g b)."""
        try:
            data = subprocess.run(["import", "-window", self.win, "png:-"], env=self.screen.env,
                                  capture_output=True, timeout=20).stdout
            rgb = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=data, capture_output=True,
                                 timeout=20).stdout
        except subprocess.TimeoutExpired:
            return 0, 0, b"", b""  # tried again
        w, h = self.geometry()
        return w, h, rgb, data

    def key(self, *keys):
        self.screen.output("xdotool", "key", "--window", self.win, *keys)

    def end(self, label):
        self.key("Escape")
        # The window is gone before xdotool lets the key go, and the X server would keep Esc
        # down for the next window, which SDL would tell as a press when it gets the focus.
        self.screen.output("xdotool", "keyup", "Escape")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            fail("%s: the game did not end on Esc (output: %s)" % (label, self.output()))


def area_average(picture, pw, ph, ox, oy):
    """The colour that the area average of `picture` gives screen pixel (ox, oy) of a picture
    shown pw x ph."""
    def taps(o, target, source):
        a, b = o * source / target, (o + 1) * source / target
        s = int(a)
        if b <= s + 1 or s + 1 >= source:
            return [(s, 1.0)]
        return [(s, (s + 1 - a) / (b - a)), (s + 1, (b - s - 1) / (b - a))]
    out = [0.0, 0.0, 0.0]
    for sy, wy in taps(oy, ph, H):
        for sx, wx in taps(ox, pw, W):
            c = picture.rgb(sx, sy)
            for i in range(3):
                out[i] += c[i] * wx * wy
    return out


def check_picture(label, game, picture, integer=False, keep=None):
    """The window shows `picture` (a headless screenshot) as the placement rule says."""
    give_up = time.monotonic() + 60
    while True:
        w, h, rgb, png = game.shot()
        if w > 0 and h > 0 and len(rgb) == w * h * 3:
            bad = compare(w, h, rgb, picture, integer)
            if not bad:
                break
        else:
            bad = "a screenshot of %d bytes for %dx%d" % (len(rgb), w, h)
        if game.proc.poll() is not None:
            fail("%s: the program ended with %d (output: %s)" % (label, game.proc.returncode, game.output()))
        if time.monotonic() > give_up:
            break
        time.sleep(0.25)
    if keep:
        with open(os.path.join(keep, label + ".png"), "wb") as f:
            f.write(png)
    if bad:
        fail("%s: %s" % (label, bad))
    x, y, pw, ph = place(w, h, integer)
    print("window_scaling_test: ok: %s: window %dx%d, picture %dx%d at (%d, %d), factor %.3f"
          % (label, w, h, pw, ph, x, y, pw / W))
    return w, h


def masked(gx, gy):
    """The game's clock (its seconds run on in the window while the headless screenshot shows
    0), with a pixel's margin for the blends around it."""
    return 60 <= gx < 160 and 205 <= gy < 240


def compare(w, h, rgb, picture, integer):
    x0, y0, pw, ph = place(w, h, integer)
    at = lambda x, y: tuple(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3])  # noqa: E731
    # Black around the picture: the rows above and below it, the columns beside it.
    for x, y in [(x, y) for x in range(0, w, 7) for y in list(range(y0)) + list(range(y0 + ph, h))] + \
                [(x, y) for y in range(0, h, 7) for x in list(range(x0)) + list(range(x0 + pw, w))]:
        if at(x, y) != (0, 0, 0):
            return "(%d, %d) outside the picture %dx%d at (%d, %d) is %s, not black" % (x, y, pw, ph, x0, y0, at(x, y))
    exact = pw >= 2 * W and ph >= 2 * H
    for gy in range(H):
        sy = (2 * gy + 1) * ph // (2 * H)  # the screen row under the game pixel's centre
        for gx in range(W):
            sx = (2 * gx + 1) * pw // (2 * W)
            got = at(x0 + sx, y0 + sy)
            if masked(gx, gy) or got == picture.rgb(gx, gy):
                continue
            if exact or pw % W == 0 and ph % H == 0:
                return "game pixel (%d, %d) shows %s, not %s" % (gx, gy, got, picture.rgb(gx, gy))
            else:
                want = area_average(picture, pw, ph, sx, sy)
                if any(abs(g - v) > 2 for g, v in zip(got, want)):
                    return "game pixel (%d, %d) shows %s, not the area average %s" % (
                        gx, gy, got, tuple(round(v) for v in want))
    return None


def headless_shots(runner, folder):
    """The runner's screenshots of the title menu and of a game's start (a disk lifted)."""
    script = "wait 500\nshot menu.png\npress 1\nwait 300\npress Up\nwait 300\nshot lifted.png\n"
    p = subprocess.run([runner, "-"], input=script.encode(), cwd=folder, capture_output=True, timeout=60)
    if p.returncode not in (0, 124):
        fail("the headless runner ended with %d: %s" % (p.returncode, p.stderr.decode()))
    shots = {}
    for name in ("menu", "lifted"):
        with open(os.path.join(folder, name + ".png"), "rb") as f:
            shots[name] = Png(f.read())
        os.remove(os.path.join(folder, name + ".png"))
    return shots


def main():
    args = [a for a in sys.argv[1:]]
    keep = None
    if "--keep" in args:
        i = args.index("--keep")
        keep = args[i + 1]
        del args[i:i + 2]
        os.makedirs(keep, exist_ok=True)
    if args:
        raise SystemExit(__doc__)
    kalku3, runner, glyphs = KALKU3, RUNNER, GLYPH_FILE
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import", "convert"):
        if shutil.which(tool) is None:
            fail(tool + " is missing (apt-get install xvfb openbox xdotool x11-utils imagemagick)")
    work = tempfile.mkdtemp(prefix="kalku3-scaling-")
    try:
        folder = os.path.join(work, "run")
        os.makedirs(folder)
        shutil.copy(glyphs, os.path.join(folder, "myfont.dat"))
        shots = headless_shots(runner, folder)
        for size, resized in (((1366, 768), (1000, 700)), ((1920, 1080), (1500, 1000))):
            screen = XServer("%dx%d" % size, window_manager=True)
            try:
                tag = "%dx%d" % size
                game = Game(screen, kalku3, folder)
                # The first size: the largest whole multiple that fits with the frame.
                w, h = check_picture(tag + "_first", game, shots["menu"], keep=keep)
                left, right, top, bottom = game.frame()
                k = min((size[0] - left - right) // W, (size[1] - top - bottom) // H)
                if (w, h) != (W * k, H * k):
                    fail("%s: the window opened at %dx%d, not %dx%d (frame %d+%d, %d+%d)"
                         % (tag, w, h, W * k, H * k, left, right, top, bottom))
                game.key("1")
                game.key("Up")
                # The lifted disk came as a change of its own, sent alone.
                check_picture(tag + "_first_lifted", game, shots["lifted"], keep=keep)
                screen.output("xdotool", "windowsize", "--sync", game.win, *map(str, resized))
                check_picture(tag + "_resized", game, shots["lifted"], keep=keep)
                game.key("alt+Return")
                w, h = check_picture(tag + "_full", game, shots["lifted"], keep=keep)
                if (w, h) != size:
                    fail("%s: full screen is %dx%d" % (tag, w, h))
                game.key("Escape")  # the game ends; the menu again
                check_picture(tag + "_full_menu", game, shots["menu"], keep=keep)
                # A change alone at a factor that blends the edges of the game's pixels.
                game.key("1")
                game.key("Up")
                check_picture(tag + "_full_lifted", game, shots["lifted"], keep=keep)
                game.key("Escape")
                check_picture(tag + "_full_menu_again", game, shots["menu"], keep=keep)
                game.end(tag)
                # Whole multiples only: the full screen shows the largest one, centred.
                game = Game(screen, kalku3, folder, ["--integer"])
                check_picture(tag + "_integer_first", game, shots["menu"], integer=True, keep=keep)
                game.key("alt+Return")
                w, h = check_picture(tag + "_integer_full", game, shots["menu"], integer=True, keep=keep)
                if (w, h) != size:
                    fail("%s --integer: full screen is %dx%d" % (tag, w, h))
                game.end(tag + " --integer")
                # Started full screen, as a class's menu entry may start it; Alt+Enter leaves.
                game = Game(screen, kalku3, folder, ["--full-screen"])
                w, h = check_picture(tag + "_started_full", game, shots["menu"], keep=keep)
                if (w, h) != size:
                    fail("%s --full-screen: the window opened at %dx%d" % (tag, w, h))
                game.key("alt+Return")
                w, h = check_picture(tag + "_started_full_left", game, shots["menu"], keep=keep)
                if w >= size[0] or h >= size[1]:
                    fail("%s --full-screen: Alt+Enter left it at %dx%d" % (tag, w, h))
                game.end(tag + " --full-screen")
            finally:
                screen.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
