# SPDX-License-Identifier: GPL-3.0-or-later
"""The glyph file at start-up: its two messages, and the file that loads."""
import os
import subprocess
import sys
import unittest

from kalku3_test.harness import GLYPH_FILE, run
from kalku3_test.paths import SOURCE

with open(GLYPH_FILE, "rb") as f:
    GLYPHS = f.read()

NOT_FOUND = " ■ File MYFONT.DAT not found in current directory !\n"
CANNOT_READ = " ■ Error reading MYFONT.DAT file !\n"


class GlyphFile(unittest.TestCase):
    def test_missing_short_or_unopenable_file_ends_the_start_up_with_its_line(self):
        cases = [
            ("missing", None, NOT_FOUND),
            ("empty", b"", CANNOT_READ),
            ("one byte short", GLYPHS[:4095], CANNOT_READ),
        ]
        for what, data, line in cases:
            with self.subTest(what):
                files = {} if data is None else {"myfont.dat": data}
                r = run("shot never.png\nwait 2000\n", files=files, glyph_file=False)
                self.assertEqual(r.code, 0)
                self.assertEqual(r.stdout, line)
                self.assertIn("text mode", r.stderr)  # graphics mode was never entered

    def test_read_only_file_refuses_the_read_write_open(self):
        r = run("wait 10\n", files={"myfont.dat": GLYPHS}, glyph_file=False, directory=None)
        path = r.path("myfont.dat")
        os.chmod(path, 0o444)
        r = run("wait 2000\n", glyph_file=False, directory=r.dir)
        self.assertEqual(r.stdout, NOT_FOUND)

    def test_longer_file_loads(self):
        r = run("wait 500\nshot s.png\nquit\nwait 100\n", files={"myfont.dat": GLYPHS + b"extra"}, glyph_file=False)
        self.assertEqual(r.code, 0)
        self.assertTrue(os.path.exists(r.path("s.png")))


class GeneratedFile(unittest.TestCase):
    def test_committed_glyph_file_is_cwi2_with_its_accented_letters_drawn_alike(self):
        tool = os.path.join(SOURCE, "tools", "make_glyph_font.py")
        p = subprocess.run([sys.executable, tool, "--check"], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)


if __name__ == "__main__":
    unittest.main()
