# SPDX-License-Identifier: GPL-3.0-or-later
"""The icons made from the game's own board: their sizes, what they show, their scaling,
and the tool's answer to a wrong command line."""
import os
import subprocess
import sys
import tempfile
import unittest

from kalku3_test import png

BUILD = os.environ.get("KALKU3_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "make_icons.py")
RUNNER = os.path.join(BUILD, "kalku3-headless")

# The board's colours as the start-up palette sets them (6-bit components scaled to 8 bits).
BACKGROUND = (0, 61, 0)   # colour 9
GREEN_DISK = (0, 255, 0)  # colour 6, the largest disk
BLUE_DISK = (0, 0, 202)   # colour 2, the smallest disk


def make(out, sizes, *extra):
    return subprocess.run([sys.executable, TOOL, "--runner", RUNNER, "--out", out, "--sizes", sizes, *extra],
                          capture_output=True, text=True, timeout=120)


class Icons(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="kalku3-icons-test-")
        p = make(cls.out, "16,48,128,256", "--pattern", "{size}x{size}/apps/kalku3.png")
        assert p.returncode == 0, p.stderr
        cls.icons = {}
        for s in (16, 48, 128, 256):
            icon = png.read(os.path.join(cls.out, f"{s}x{s}", "apps", "kalku3.png"))
            assert icon.colour_type == 2, "an RGB icon"
            cls.icons[s] = (icon.width, icon.height, icon.rgb_rows())

    def test_each_size_shows_the_tower_on_the_board(self):
        for size, (w, h, rows) in self.icons.items():
            with self.subTest(size=size):
                self.assertEqual((w, h), (size, size))
                at = lambda fx, fy: rows[int(fy * size)][int(fx * size)]  # noqa: E731
                self.assertEqual(at(0.03, 0.3), BACKGROUND)    # the board beside the tower
                self.assertEqual(at(0.5, 0.84), GREEN_DISK)    # the largest disk, at the bottom
                self.assertEqual(at(0.5, 0.2), BLUE_DISK)      # the smallest, at the top

    def test_whole_factors_up_are_plain_copies_and_down_are_block_means(self):
        _, _, small = self.icons[128]
        _, _, big = self.icons[256]
        for y in range(256):
            self.assertEqual(big[y], [small[y // 2][x // 2] for x in range(256)])
        _, _, tiny = self.icons[16]
        for y in range(16):
            for x in range(16):
                block = [small[8 * y + j][8 * x + i] for j in range(8) for i in range(8)]
                mean = tuple(int(sum(p[c] for p in block) / 64 + 0.5) for c in range(3))
                self.assertEqual(tiny[y][x], mean)

    def test_the_same_runner_gives_the_same_bytes(self):
        again = tempfile.mkdtemp(prefix="kalku3-icons-test-")
        self.assertEqual(make(again, "48").returncode, 0)
        with open(os.path.join(again, "kalku3-48.png"), "rb") as a, \
                open(os.path.join(self.out, "48x48", "apps", "kalku3.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_wrong_command_line_is_one_message_and_exit_2(self):
        for sizes, extra, message in [("16,big", [], "not a list of numbers"),
                                      ("0", [], "each size from 1"),
                                      ("16,32", ["--pattern", "icon.png"], "needs {size}")]:
            with self.subTest(sizes=sizes):
                p = make(tempfile.mkdtemp(), sizes, *extra)
                self.assertEqual(p.returncode, 2)
                self.assertIn(message, p.stderr)

    def test_a_runner_that_draws_nothing_is_reported(self):
        p = subprocess.run([sys.executable, TOOL, "--runner", "/bin/true", "--out", tempfile.mkdtemp()],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertIn("no screenshot", p.stderr)


if __name__ == "__main__":
    unittest.main()
