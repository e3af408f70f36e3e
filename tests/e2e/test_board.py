# SPDX-License-Identifier: GPL-3.0-or-later
"""The board as a pupil sees it: the set-up and the board operations on screenshots."""
import unittest

from kalku3_test.harness import run

CENTRE = {1: 150, 2: 320, 3: 490}


def top(level):
    return 265 if level == 0 else 330 + 20 * level


class BoardOnScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.r = run("wait 300\npress 1\nwait 300\nshot setup.png\npress Up\nshot lifted.png\npress Right Down\n"
                    "shot dropped.png\nquit\nwait 100\n")
        assert cls.r.code == 0, cls.r.stderr

    def test_set_up_shows_five_disks_on_the_left_peg(self):
        s = self.r.shot("setup.png")
        self.assertEqual((s.width, s.height), (640, 480))
        for size in range(1, 6):
            w, y = 10 * size + 7, top(size)
            self.assertEqual(s[150 - w + 3, y + 10], size + 1, size)
            self.assertEqual(s[150 - w, y + 10], 0)
            self.assertEqual(s[150 + w + 1, y + 10], 9)
        self.assertEqual(s[134, 350], 15)  # the top disk's outer highlight frame
        self.assertEqual(s[135, 351], 0)   # and its inner one
        self.assertEqual(s[320, 400], 13)  # an empty rod
        self.assertEqual(s[315, 400], 10)
        self.assertEqual(s[320, 449], 0)   # the line along the top of the base
        self.assertEqual(s[320, 455], 13)

    def test_palette_is_the_games(self):
        s = self.r.shot("setup.png")
        self.assertEqual(s.rgb(0, 0), (0, 61, 0))           # colour 9: register 57 = (0, 15, 0)
        self.assertEqual(s.rgb(150, 440), (0, 255, 0))      # colour 6: register 20 = (0, 63, 0)
        self.assertEqual(s.rgb(150, 360), (0, 0, 202))      # colour 2: (0, 0, 50)
        self.assertEqual(s.rgb(134, 350), (255, 255, 255))  # colour 15, never loaded

    def test_lift_move_and_drop_draw_their_footprints(self):
        lifted, dropped = self.r.shot("lifted.png"), self.r.shot("dropped.png")
        self.assertEqual(lifted[150, 275], 2)
        self.assertEqual(lifted[134, 265], 15)
        self.assertEqual(lifted[150, 360], 13)   # the rod behind the lifted disk
        self.assertEqual(lifted[133, 360], 9)
        self.assertEqual(lifted[150, 369], 13)   # the shared row, within the removed width
        self.assertEqual(lifted[123, 369], 0)
        self.assertEqual(dropped[150, 275], 9)
        self.assertEqual(dropped[320, 440], 2)   # on peg 2, at level 5
        self.assertEqual(dropped[304, 430], 15)  # selected there


if __name__ == "__main__":
    unittest.main()
