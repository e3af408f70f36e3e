#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window host taking a pupil's name, on private X servers: every Hungarian letter typed on
the Hungarian layout, accented letters through its dead key, text that comes without a key
the host knows (xdotool type on a US layout, as an on-screen keyboard sends it), and a letter
held down, which repeats at the PC keyboard's own rate as in the headless runner. Each name
is checked byte for byte in kalku3.dat and pixel for pixel in the list, against the runner's
picture of the same list. Last, the window's end while the game waits for a held Space to
come up.

usage: tests/window/test_text.py [unittest's options], with KALKU3_BUILD the build folder
and tests/support on PYTHONPATH (as ctest runs it).
Needs Xvfb, xdotool, xvkbd, setxkbmap and ImageMagick (apt-get install xvfb xdotool xvkbd x11-xkb-utils
imagemagick xkb-data).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from kalku3_test import harness  # the runner's helpers: the same game, the same list
from kalku3_test.paths import BUILD, KALKU3
from kalku3_test.xsession import XServer  # the private X server the window tests share

# All nine accented capitals and small letters of Hungarian, and their bytes in CWI-2.
HUNGARIAN_NAME = "ÁÉÍÓÖŐÚÜŰ áéíóöőúüű"
HUNGARIAN_BYTES = bytes.fromhex("8F 90 8D 95 99 A7 97 9A 98 20 A0 82 A1 A2 94 93 A3 81 96")
# The same letters as X keysyms, which xdotool finds on the Hungarian layout's keys.
HUNGARIAN_KEYSYMS = ("Aacute Eacute Iacute Oacute Odiaeresis Odoubleacute Uacute Udiaeresis Udoubleacute space "
                     "aacute eacute iacute oacute odiaeresis odoubleacute uacute udiaeresis udoubleacute").split()


class Game:
    """The window host in a folder of its own, and what a pupil does and sees in it."""

    def __init__(self, x):
        self.x = x
        self.dir = tempfile.mkdtemp(prefix="kalku3-window-")
        shutil.copy(os.path.join(BUILD, "myfont.dat"), self.dir)
        self.out = open(os.path.join(self.dir, "stdout"), "w")
        self.proc = subprocess.Popen([KALKU3], cwd=self.dir, env=x.env, stdout=self.out, stderr=subprocess.PIPE)
        try:
            self.win = x.window_of(self.proc)
            # Twice the picture's size, so that every pixel of it is a 2 x 2 block of the window's.
            self.xdotool("windowsize", "--sync", self.win, "1280", "960")
            self.xdotool("windowfocus", "--sync", self.win)
        except BaseException:
            self.kill()
            raise

    def xdotool(self, *args, timeout=60):
        p = subprocess.run(["xdotool", *args], env=self.x.env, capture_output=True, text=True, timeout=timeout)
        if p.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(args), p.stderr))
        return p.stdout

    def keys(self, *names, delay=20):
        """Keys pressed and released through the X server's test extension, as a keyboard does."""
        self.xdotool("key", "--delay", str(delay), *names)

    def picture(self):
        """The 640 x 480 picture as the window shows it: (x, y) -> (r, g, b)."""
        geometry = self.xdotool("getwindowgeometry", "--shell", self.win)
        size = dict(line.split("=") for line in geometry.split())
        w, h = int(size["WIDTH"]), int(size["HEIGHT"])
        rgb = subprocess.run(["import", "-window", self.win, "-depth", "8", "rgb:-"], env=self.x.env,
                             capture_output=True, timeout=30).stdout
        if len(rgb) != w * h * 3:
            return None
        scale = min(w / 640, h / 480)
        ox, oy = (w - 640 * scale) / 2, (h - 480 * scale) / 2

        def at(x, y):  # the middle of the picture's pixel
            i = (int(oy + (y + 0.5) * scale) * w + int(ox + (x + 0.5) * scale)) * 3
            return tuple(rgb[i:i + 3])
        return at

    def wait_until(self, what, test, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            at = self.picture()
            if at is not None and test(at):
                return at
            time.sleep(0.1)
        raise AssertionError("the window never showed " + what)

    def end(self):
        """From the list: a key back to the menu, Esc to the end; the exit status."""
        self.keys("Escape")
        self.wait_until("the title menu", lambda at: at(400, 230) == (93, 69, 32))  # a button
        self.keys("Escape")
        status = self.proc.wait(timeout=10)
        self.out.close()
        self.proc.stderr.close()
        return status

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


SOLUTION = harness.solve(3).split()[1:]  # the keys of an optimal game, the runner's too
PANEL = (101, 101, 101)  # colour 10, the result panel


def play_to_the_name_entry(game):
    game.wait_until("the title menu", lambda at: at(400, 230) == (93, 69, 32))
    game.keys("1")
    game.wait_until("the board", lambda at: at(150, 440) == (0, 255, 0))  # the largest disk
    game.keys(*SOLUTION)
    game.wait_until("the name entry", lambda at: at(510, 360) == PANEL)


def name_cells(name):
    """The pixels of the list's first name and a cell's margin around it."""
    return [(x, y) for y in range(174, 192) for x in range(148, 149 + 8 * len(name) + 1)]


class WindowTest(unittest.TestCase):
    runner_lists = {}

    def runner_list(self, typed):
        """The runner's picture of the list after the same game and `typed` in the name entry."""
        if typed not in self.runner_lists:
            r = harness.run(harness.START_GAME + harness.solve(3) + "wait 1500\n" + typed
                            + "press Enter\nwait 300\nshot list.png\npress Space\nwait 300\n" + harness.END)
            self.assertEqual(r.code, 0, r.stderr)
            self.runner_lists[typed] = (r.shot("list.png"), r.read("kalku3.dat"))
        return self.runner_lists[typed]

    def check_name(self, game, at, name_bytes, runner):
        shot, runner_file = runner
        self.assertEqual(game.end(), 0)
        stored = game.read("kalku3.dat")
        self.assertEqual(stored[:1 + len(name_bytes)], bytes([len(name_bytes)]) + name_bytes)
        self.assertEqual(stored[:21], runner_file[:21])  # the runner's name record, byte for byte
        wrong = [(x, y) for x, y in name_cells(name_bytes) if at(x, y) != shot.rgb(x, y)]
        self.assertEqual(wrong, [], "the list's name differs from the runner's at these pixels")

    def in_window(self, layout, typing):
        """Plays a game in the window on `layout`, lets `typing` type the name, shows the list."""
        x = XServer(layout=layout)
        game = None
        try:
            game = Game(x)
            play_to_the_name_entry(game)
            typing(game)
            game.keys("Return")
            at = game.wait_until("the list", lambda at: at(100, 120) == (0, 81, 0))  # colour 1 inside the list
            return game, at, x
        except BaseException:
            if game is not None:
                game.kill()
            x.close()
            raise

    def typed_name_is_stored(self, layout, typing, name):
        """A game in the window on `layout`, `typing` types the name: stored and drawn as the
        runner types `name`."""
        game, at, x = self.in_window(layout, typing)
        try:
            self.check_name(game, at, harness.cwi2(name), self.runner_list("type %s\n" % name))
        finally:
            game.kill()
            x.close()

    def test_every_hungarian_letter_on_the_hungarian_layout(self):
        game, at, x = self.in_window("hu", lambda g: g.keys(*HUNGARIAN_KEYSYMS, delay=50))
        try:
            self.check_name(game, at, HUNGARIAN_BYTES, self.runner_list("type %s\n" % HUNGARIAN_NAME))
        finally:
            game.kill()
            x.close()

    def test_letters_through_the_dead_key_on_the_hungarian_layout(self):
        # The acute accent's dead key (AltGr+9), then the letter: the X input method composes
        # them, and neither the dead key nor the letter's own key types anything else.
        name = "Ádám Éva"
        keys = ["dead_acute", "A", "d", "dead_acute", "a", "m", "space", "dead_acute", "E", "v", "a"]
        self.typed_name_is_stored("hu", lambda g: g.keys(*keys, delay=50), name)

    def test_text_without_a_known_key_is_typed_too(self):
        # On a US layout the Hungarian letters have no key: xdotool types each on a spare key
        # code bound to it for the moment, which the window host does not know as a PC key.
        # It binds a single keysym there, which the X server takes as the small letter for a
        # capital of Latin-1 (É arrives as é), so the capitals here are Latin-2's.
        name = "Ősz Űrsula Kéri ó"
        self.typed_name_is_stored("us", lambda g: g.xdotool("type", "--delay", "50", name), name)

    def test_a_name_typed_at_once_arrives_whole(self):
        # Twenty characters with no pause between the keys (a tool, an on-screen keyboard
        # committing a word), capitals and accented letters among them, each on its key of
        # the Hungarian layout.
        name = "Nagy-Kovács Zsófi 12"
        self.typed_name_is_stored("hu", lambda g: g.xdotool("type", "--delay", "0", name), name)

    def test_a_whole_name_in_one_text_arrives_whole(self):
        # An input method commits a whole word at once (here the X input method's compose
        # table, from a file of the pupil's own, types it for the dead acute and n): the host
        # types it as twenty Alt codes in a row, 160 bytes for the keyboard controller.
        name = "Őri-Kovács Zsófi 12x"
        table = os.path.join(tempfile.mkdtemp(prefix="kalku3-compose-"), "compose")
        with open(table, "w", encoding="utf-8") as f:
            f.write('<dead_acute> <n> : "%s"\n' % name)
        os.environ["XCOMPOSEFILE"] = table
        try:
            self.typed_name_is_stored("hu", lambda g: g.keys("dead_acute", "n", delay=50), name)
        finally:
            del os.environ["XCOMPOSEFILE"]
            shutil.rmtree(os.path.dirname(table))

    def test_capitals_typed_by_a_tool_keep_their_case(self):
        # xdotool types a capital the layout has with Shift and its key; xvkbd binds a letter
        # the layout lacks, both cases, to a spare key code and holds Shift for the capital.
        # (xdotool binds the lone capital, which the X server files as the small letter's key:
        # the window gets the very events of the small letter, so that case is not here.)
        cases = [
            ("xdotool on the Hungarian layout", "hu", ["xdotool", "type", "ÓÉÁ Őr Ű"], "ÓÉÁ Őr Ű"),
            ("xvkbd on a US layout", "us", ["xvkbd", "-text", r"\[Eacute]\[Oacute]\[Odoubleacute] \[eacute]va"],
             "ÉÓŐ éva"),
        ]
        for what, layout, command, name in cases:
            with self.subTest(what):
                self.typed_name_is_stored(layout, lambda g: g.x.run(*command), name)

    def test_capitals_after_setxkbmap_hu_keep_their_case(self):
        # A desktop that picks the Hungarian layout at log-in (setxkbmap hu on a server that
        # started with US), before the window opens and while it runs: xdotool types each
        # capital with Shift and the key the layout has for it.
        capitals = "ÓÖÜÁÉÍÚ"
        for when in ("before the window opens", "while the window runs"):
            with self.subTest(when):
                x = XServer(layout="us")
                game = None
                try:
                    if when.startswith("before"):
                        x.run("setxkbmap", "hu")
                    game = Game(x)
                    play_to_the_name_entry(game)
                    if when.startswith("while"):
                        x.run("setxkbmap", "hu")
                    x.run("xdotool", "type", "--delay", "50", capitals)
                    game.keys("Return")
                    at = game.wait_until("the list", lambda at: at(100, 120) == (0, 81, 0))
                    self.check_name(game, at, harness.cwi2(capitals), self.runner_list("type %s\n" % capitals))
                finally:
                    if game is not None:
                        game.kill()
                    x.close()

    def test_a_held_letter_repeats_as_in_the_runner(self):
        # Held 1.46 s: the keyboard's own typematic repeats at 500 ms and every 91.7 ms after,
        # so the hold ends between the repeats at 1417 and 1509 ms, with room either side for
        # the X server's timing. The X server's own repeats (660 ms, then 25 a second) would
        # give 21 letters.
        game, at, x = self.in_window("hu", lambda g: g.xdotool("keydown", "a", "sleep", "1.46", "keyup", "a"))
        try:
            shot, runner_file = self.runner_list("down A\nwait 1460\nup A\n")
            self.assertEqual(runner_file[:13], bytes([12]) + b"a" * 12)
            self.check_name(game, at, b"a" * 12, (shot, runner_file))
        finally:
            game.kill()
            x.close()


class CloseInTheWait(unittest.TestCase):
    def test_sigterm_while_space_is_held_ends_at_once_with_the_banner(self):
        x = XServer()
        game = None
        try:
            game = Game(x)
            game.wait_until("the title menu", lambda at: at(400, 230) == (93, 69, 32))
            game.keys("1")
            game.wait_until("the board", lambda at: at(150, 440) == (0, 255, 0))
            game.xdotool("keydown", "space")  # lifts the top disk; the game waits for its release
            game.wait_until("the lifted disk", lambda at: at(150, 275) == (0, 0, 202))
            game.proc.terminate()
            self.assertEqual(game.proc.wait(timeout=5), 0)
            game.out.close()
            with open(os.path.join(game.dir, "stdout"), encoding="utf-8") as f:
                self.assertIn("Kalkulonia 3 - Hanoi torony", f.read())
            game.xdotool("keyup", "space")
        finally:
            if game is not None:
                game.kill()
            x.close()


def main():
    for tool in ("Xvfb", "xdotool", "import", "xvkbd"):
        if shutil.which(tool) is None:
            sys.exit("%s is missing (apt-get install xvfb xdotool imagemagick xvkbd)" % tool)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
