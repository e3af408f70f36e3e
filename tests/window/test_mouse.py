#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window played by mouse clicks on a private X server: the menu's buttons, a whole game
by clicks on the pegs (one on the peg to lift from, one on the peg to put down on), the
result panel and the list; only the name is typed. The list in the score file is checked.

usage: tests/window/test_mouse.py [unittest's options], with KALKU3_BUILD the build folder
Needs Xvfb, xdotool, xwininfo and ImageMagick (apt-get install xvfb xdotool x11-utils
imagemagick).
"""
import os
import shutil
import tempfile
import unittest

from kalku3_test import xsession
from kalku3_test.paths import BUILD, KALKU3
from kalku3_test.xwindow import Game

BLACK = (0, 0, 0)
BUTTON = (93, 69, 32)        # colour 8
YELLOW = (255, 255, 85)      # colour 14
BACKGROUND = (0, 61, 0)      # colour 9
LARGEST_DISK = (0, 255, 0)   # colour 6
SMALLEST_DISK = (0, 0, 202)  # colour 2
PANEL = (101, 101, 101)      # colour 10, the result panel
LIST_FRAME = (215, 215, 134)  # colour 3, the list's frame
PEG_X = {1: 150, 2: 320, 3: 490}

TITLE_MENU = {(10, 10): BLACK, (400, 230): BUTTON, (400, 290): BUTTON, (320, 215): YELLOW}
BOARD_AT_START = {(50, 260): BACKGROUND, (150, 440): LARGEST_DISK, (150, 360): SMALLEST_DISK}
TOWER_ON_PEG_3 = {(50, 260): BACKGROUND, (490, 440): LARGEST_DISK, (490, 360): SMALLEST_DISK}
NAME_ENTRY = {(510, 360): PANEL, (100, 110): SMALLEST_DISK}
THE_LIST = {(10, 10): BLACK, (80, 300): LIST_FRAME}


def moves(n=5, source=1, to=3, via=2):
    if n == 0:
        return []
    return moves(n - 1, source, via, to) + [(source, to)] + moves(n - 1, via, to, source)


class WindowMouseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = xsession.XServer()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kalku3-mouse-")
        shutil.copy(os.path.join(BUILD, "myfont.dat"), self.folder)
        self.game = None

    def tearDown(self):
        if self.game:
            self.game.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def shows(self, label, points):
        bad = self.x.wait_for_picture(self.game.win, points)
        self.assertIsNone(bad, f"{label}: {bad}")

    def click(self, *points, pause=0.3):
        """Clicks at each point of the 640 x 480 picture in turn, `pause` seconds apart; the
        window shows it at twice its size."""
        args = []
        for x, y in points:
            args += ["mousemove", "--window", self.game.win, str(2 * x + 1), str(2 * y + 1), "click", "1",
                     "sleep", str(pause)]
        self.x.xdotool(*args)

    def test_a_whole_game_and_the_list_by_mouse_clicks(self):
        self.game = Game(self.x, KALKU3, self.folder)
        self.shows("menu", TITLE_MENU)
        self.click((320, 350), (600, 20))  # Esc's button and beside the buttons: nothing
        self.shows("menu still", TITLE_MENU)
        self.click((320, 230))
        self.shows("board", BOARD_AT_START)
        # Clicks as quick as a pupil's double click: each waits for the keys before it.
        self.click(*[(PEG_X[peg], 400) for move in moves() for peg in move], pause=0.05)
        self.shows("tower", TOWER_ON_PEG_3)
        self.shows("name entry", NAME_ENTRY)
        self.x.keys(self.game.win, "K", "i", "s", "s", "Return", delay=50)
        self.shows("list after the name", THE_LIST)
        self.click((320, 240))
        self.shows("menu after the list", TITLE_MENU)
        self.click((320, 290))
        self.shows("list from the menu", THE_LIST)
        self.click((20, 460))
        self.shows("menu again", TITLE_MENU)
        self.x.keys(self.game.win, "Escape", ends=True)
        status = self.game.wait("Esc")
        self.assertEqual(status, 0, self.game.err())
        with open(os.path.join(self.folder, "kalku3.dat"), "rb") as f:
            first = f.read(25)
        self.assertEqual(first[:5], b"\x04Kiss", "the name at rank 1")
        self.assertEqual(int.from_bytes(first[21:23], "little"), 31, "the optimal game's 31 moves")


if __name__ == "__main__":
    unittest.main(verbosity=2)
