# SPDX-License-Identifier: GPL-3.0-or-later
"""File names as DOS sees them: a list and a glyph file copied from a DOS disk with
upper-case names are found, shown and kept under their own names."""
import os
import unittest

from kalku3_test.harness import END, GLYPH_FILE, MENU, run, shows_text, solve
from test_scores import NAME, entries, record, table

LIST = table([record("Anna%d" % k, 40 + k, 100) for k in range(10)])
SHOW_LIST = "press 2\nwait 300\nshot list.png\npress Space\nwait 300\n"
PLAY = "press 1\nwait 200\n" + solve(3) + "wait 1500\n" + NAME + "press Space\nwait 300\n"


class UpperCaseNames(unittest.TestCase):
    def test_a_dos_disks_upper_case_files_are_found_shown_and_kept_under_their_names(self):
        with open(GLYPH_FILE, "rb") as f:
            glyphs = f.read()
        r = run(MENU + SHOW_LIST + PLAY + END, files={"MYFONT.DAT": glyphs, "KALKU3.DAT": LIST}, glyph_file=False)
        self.assertEqual(r.code, 0, r.stdout)
        self.assertTrue(shows_text(r.shot("list.png"), 149, 175, "Anna0", 6, outlined=True), "the list is not shown")
        # (the save's writer file and the log of the solved game are new beside them)
        names = sorted(n for n in os.listdir(r.dir) if not n.endswith(".png"))
        self.assertEqual(names[:2] + names[3:], ["KALKU3.DAT", "MYFONT.DAT", "kalku3-naplo.csv"])
        self.assertRegex(names[2], r"^kalku3-e-[a-z0-9-]+-1\.txt$")
        rows = entries(r.read("KALKU3.DAT"))
        self.assertEqual(rows[0][:2], ("Kiss Éva", 31))
        self.assertEqual(rows[1], ("Anna0", 40, 100))

    def test_the_exact_name_comes_first(self):
        other = table([record("Bela%d" % k, 50 + k, 100) for k in range(10)])
        r = run(MENU + SHOW_LIST + END, files={"kalku3.dat": LIST, "KALKU3.DAT": other})
        self.assertEqual(r.code, 0, r.stdout)
        self.assertTrue(shows_text(r.shot("list.png"), 149, 175, "Anna0", 6, outlined=True))
        self.assertEqual(r.read("KALKU3.DAT"), other)


if __name__ == "__main__":
    unittest.main()
