#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window host as a pupil meets it, on a private X server with the Hungarian keyboard
layout: the window's size and title, the menu and the board on screenshots, keys that start
a game and lift the top disk, the picture filling the window at 4:3 when the window is
resized, a held key let go when the window loses the keyboard, a key held as the window gets
the keyboard doing nothing, a whole game solved and the name typed after it, the ways out
(Esc, SIGTERM, Ctrl-C from the terminal) with the text the program writes, and the message
when there is no display at all.

usage: tests/window/test_window.py [unittest's options], with KALKU3_BUILD the build folder
and tests/support on PYTHONPATH (as ctest runs it).
Needs Xvfb, xdotool, xwininfo and ImageMagick (apt-get install xvfb xdotool x11-utils
imagemagick xkb-data).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from kalku3_test import harness, xsession  # the runner's helpers: the same optimal game
from kalku3_test.paths import BUILD, KALKU3
from kalku3_test.xwindow import Game

# Colours as the program's palette makes them, 6-bit registers scaled to 8 bits.
BLACK = (0, 0, 0)
BUTTON = (93, 69, 32)         # colour 8, register 56 = (23, 17, 8)
YELLOW = (255, 255, 85)       # colour 14, the standard register 62 = (63, 63, 21)
BACKGROUND = (0, 61, 0)       # colour 9, register 57 = (0, 15, 0)
LARGEST_DISK = (0, 255, 0)    # colour 6, register 20 = (0, 63, 0)
SMALLEST_DISK = (0, 0, 202)   # colour 2, register 2 = (0, 0, 50)
FRAME = (255, 255, 255)       # colour 15, the selection frame
ROD = (121, 121, 121)         # colour 13, register 61 = (30, 30, 30)
PANEL = (101, 101, 101)       # colour 10, register 58 = (25, 25, 25): the result panel

# Points (x, y, colour) of the 640 x 480 picture that only these screens show.
TITLE_MENU = [
    (10, 10, BLACK),
    (400, 230, BUTTON), (400, 290, BUTTON), (400, 350, BUTTON),  # right of the labels
    (320, 215, YELLOW),  # the first button's frame
]
BOARD_AT_START = [
    (50, 260, BACKGROUND),
    (150, 440, LARGEST_DISK),
    (150, 360, SMALLEST_DISK),  # the top disk, inside its selection frame
    (150, 350, FRAME),
]
TOP_DISK_LIFTED = [
    (50, 260, BACKGROUND),
    (150, 275, SMALLEST_DISK),
    (150, 360, ROD),  # where it was
    (150, 440, LARGEST_DISK),
]


def solution():
    """The keys of an optimal game, tower to peg 3, as X key names."""
    return harness.solve(3).split()[1:]


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = xsession.XServer(layout="hu")

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kalku3-window-")
        glyphs = os.path.join(BUILD, "myfont.dat")
        if os.path.exists(glyphs):
            shutil.copy(glyphs, self.folder)
        self.game = None

    def tearDown(self):
        if self.game:
            self.game.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self):
        if self.game:
            self.game.kill()
        self.game = Game(self.x, KALKU3, self.folder)
        return self.game

    def shows(self, label, points, width=1280, ox=0, oy=0):
        """The points of the 640 x 480 picture, drawn `width` pixels wide with its top left
        corner at (ox, oy) in the window, each read at the centre of its game pixel; retried
        while the program is still drawing."""
        bad = "no screenshot"
        for _ in range(30):
            shot = self.game.shot()
            if shot:
                w, _, rgb = shot
                bad = ""
                for x, y, want in points:
                    px, py = ox + (2 * x + 1) * width // 1280, oy + (2 * y + 1) * width // 1280
                    got = tuple(rgb[3 * (py * w + px):3 * (py * w + px) + 3])
                    if got != want:
                        bad += f" ({x},{y}) is {got}, not {want};"
                if not bad:
                    return
            time.sleep(0.2)
        kept = os.path.join(tempfile.gettempdir(), f"window_test_{label}.png")
        if getattr(self.game, "last_png", None):
            with open(kept, "wb") as f:
                f.write(self.game.last_png)
        self.fail(f"{label}:{bad} (screenshot kept as {kept})")

    def exits(self, what, want):
        status = self.game.wait(what)
        self.assertEqual(status, want, f"{what}: kalku3 exited with {status} (stderr: {self.game.err()})")

    def assert_banner(self, what):
        out = self.game.out()
        text = out.decode("utf-8")  # fails unless UTF-8
        self.assertIn("Kalkulonia 3 - Hanoi torony", text, what)
        self.assertRegex(text, "[áéíóöőúüű]", what)
        self.assertNotIn("\r", text, what)

    def test_screens_keys_resizing_focus_and_esc(self):
        game = self.start()
        self.assertEqual(game.geometry(), (1280, 960),
                         "on a 1280x1024 screen the window is 640x480 at scale 2")
        self.assertEqual(game.title(), "Kalkulonia 3 - Hanoi torony")
        self.shows("menu", TITLE_MENU)
        game.key("1")
        self.shows("board", BOARD_AT_START)
        game.key("Up")
        self.shows("lifted", TOP_DISK_LIFTED)

        # Resized, the picture fills the window at 4:3, centred, with black around it.
        self.x.xdotool("windowmove", "--sync", game.win, "0", "0")  # all of it where a screenshot sees it
        for w, h, width, ox, oy in [(1000, 800, 1000, 0, 25), (1280, 1024, 1280, 0, 32)]:
            self.x.xdotool("windowsize", "--sync", game.win, str(w), str(h))
            self.shows(f"resized_{w}x{h}", TOP_DISK_LIFTED, width, ox, oy)
            self.shows(f"border_{w}x{h}", [(0, 0, BLACK), (w - 1, h - 1, BLACK)], 640)

        # A key held when the window loses the keyboard comes up: Enter drops the disk and the
        # game waits for Enter's release before it takes the next key, here Up, which lifts it.
        root = self.x.root()
        self.x.xdotool("windowfocus", "--sync", game.win, "keydown", "Return")
        self.shows("dropped", BOARD_AT_START, 1280, 0, 32)
        self.x.xdotool("windowfocus", "--sync", root, "keyup", "Return", "windowfocus", "--sync", game.win)
        game.key("Up")
        self.shows("lifted_again", TOP_DISK_LIFTED, 1280, 0, 32)

        # Esc leaves the game for the menu, and the menu's Esc ends the program.
        game.key("Escape")
        self.shows("menu_again", TITLE_MENU, 1280, 0, 32)
        game.key("Escape")
        self.exits("Esc", 0)
        self.assert_banner("Esc")

    def test_a_key_held_as_the_window_gets_the_keyboard_does_not_act(self):
        # Esc held down while the window gets the keyboard (the pupil holds it as the window
        # opens, or comes back to the window with it down): neither the X server's repeats
        # of it nor its release end the program, and the next key pressed acts as usual.
        game = self.start()
        self.shows("held_menu", TITLE_MENU)
        root = self.x.root()
        self.x.xdotool("mousemove", "0", "0", "windowfocus", "--sync", root)  # the keys go nowhere
        self.x.xdotool("keydown", "Escape")
        try:
            self.x.xdotool("windowfocus", "--sync", game.win)
            time.sleep(1.5)  # past the server's repeat delay: Esc repeats into the window
            self.assertIsNone(game.proc.poll(), "Esc held before the window had the keyboard ended the program")
            self.shows("held_menu_with_esc_down", TITLE_MENU)
        finally:
            self.x.xdotool("keyup", "Escape", check=False)
        time.sleep(0.3)
        self.assertIsNone(game.proc.poll(), "the release of Esc held before the focus ended the program")
        game.key("1")
        self.shows("held_board_after_esc", BOARD_AT_START)

    def test_a_solved_game_keeps_the_name_typed_on_the_hungarian_layout(self):
        game = self.start()
        self.shows("layout_menu", TITLE_MENU)
        game.key("1")
        self.shows("layout_board", BOARD_AT_START)
        game.key(*solution(), delay=20)
        self.shows("name_entry", [(510, 360, PANEL), (100, 110, SMALLEST_DISK)])  # a face, in colour 2
        # y, o with double acute, e with acute: on the Hungarian layout these are the keys
        # where the US layout has Z, [ and ;. The bytes the program gets are 79 93 82; had it
        # only the scan codes, it would have z [ ; (7a 5b 3b).
        game.key("y", "odoubleacute", "eacute", "Return", delay=50)
        self.shows("name_saved", [(10, 10, BLACK)])  # the list of the best, black around it
        game.key("Escape")
        self.shows("menu_after_list", TITLE_MENU)
        game.key("Escape")
        self.exits("Esc after the list of the best", 0)
        with open(os.path.join(self.folder, "kalku3.dat"), "rb") as f:
            self.assertIn(bytes.fromhex("03799382"), f.read(), "the name typed as y ő é")

    def test_signals_from_outside(self):
        # SIGTERM ends the program as the window's close button does, saving and writing the
        # banner; SIGINT is the terminal's Ctrl-C, which the program takes as Ctrl-Break. The
        # menu waits for a key; the game polls the keyboard.
        cases = [
            (signal.SIGTERM, None, 0, "banner"),
            (signal.SIGTERM, "1", 0, "banner"),
            (signal.SIGINT, None, 255, "^C\n"),
            (signal.SIGINT, "1", 255, "^C\n"),
        ]
        for sig, key, status, out in cases:
            where = "game" if key else "menu"
            with self.subTest(signal=sig.name, where=where):
                game = self.start()
                if key:
                    game.key(key)
                    self.shows(f"{sig.name}_{where}", BOARD_AT_START)
                else:
                    self.shows(f"{sig.name}_{where}", TITLE_MENU)
                game.proc.send_signal(sig)
                self.exits(f"{sig.name} in the {where}", status)
                if out == "banner":
                    self.assert_banner(f"{sig.name} in the {where}")
                else:
                    self.assertEqual(game.out().decode("utf-8"), out)

    def test_without_a_display_one_line_names_the_runner(self):
        def free(n):
            return not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}")

        unused = next(f":{n}" for n in range(99, 1000) if free(n))
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        for what, env in [("no DISPLAY", base), (f"DISPLAY={unused}", dict(base, DISPLAY=unused))]:
            with self.subTest(what):
                try:
                    p = subprocess.run([KALKU3], cwd=self.folder, env=env, capture_output=True, timeout=10)
                except subprocess.TimeoutExpired:
                    self.fail(f"{what}: still running after 10 s without a display")
                self.assertNotEqual(p.returncode, 0, what)
                err = p.stderr.decode("utf-8", "replace")
                self.assertEqual(len(err.splitlines()), 1, f"{what}: {err}")
                self.assertIn("kalku3-headless", err, what)
                self.assertEqual(p.stdout, b"", what)


if __name__ == "__main__":
    for tool in ("Xvfb", "xdotool", "xwininfo", "import", "convert", "timeout"):
        if shutil.which(tool) is None:
            sys.exit(f"window_test: {tool} is missing (apt-get install xvfb xdotool x11-utils imagemagick)")
    unittest.main(verbosity=2)
