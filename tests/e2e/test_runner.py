# SPDX-License-Identifier: GPL-3.0-or-later
"""The headless runner: its script language, its ends, and its determinism."""
import os
import struct
import unittest

from kalku3_test.harness import run


class ScriptLanguage(unittest.TestCase):
    def test_bad_line_stops_before_the_program_starts(self):
        cases = [
            ("wait 10\nfly away\n", "line 2: unknown command 'fly'"),
            ("press Up Sideways\n", "line 1: unknown key 'Sideways'"),
            ("wait soon\n", "line 1: wait takes a number"),
            ("wait 5\ncpu 1000\n", "line 2: cpu must come before"),
            ("type ò\n", "line 1: type: a character that has no CWI-2 byte"),  # its place holds Ó
        ]
        for script, message in cases:
            with self.subTest(script=script):
                r = run(script)
                self.assertEqual(r.code, 2)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")

    def test_script_running_out_first_ends_with_124(self):
        r = run("# nothing but a comment\nwait 300\n")
        self.assertEqual(r.code, 124)
        self.assertIn("ran out", r.stderr)

    def test_program_end_ends_the_runner_whatever_the_script_still_holds(self):
        r = run("wait 300\nquit\nwait 100000\n")
        self.assertEqual(r.code, 0)

    def test_shot_in_text_mode_writes_nothing_and_says_so(self):
        r = run("shot early.png\nwait 300\nquit\nwait 100\n")
        self.assertIn("text mode", r.stderr)
        self.assertFalse(os.path.exists(r.path("early.png")))

    def test_the_same_script_gives_the_same_screens_files_and_text(self):
        # The menu's held arrow repeating; a game with a held Enter, its clock and a move.
        scripts = [
            "wait 400\npress Up Right\nshot a.png\ndown Right\nwait 1500\nup Right\nshot b.png\nquit\nwait 50\n",
            "wait 700\npress 1\nwait 300\npress Up Right Down\nwait 1100\nshot a.png\n"
            "down Enter\nwait 1500\nup Enter\npress Right Enter\nshot b.png\nquit\nwait 100\n",
        ]
        for script in scripts:
            first, second = run(script), run(script)
            self.assertEqual(first.code, 0)
            self.assertEqual((first.code, first.stdout), (second.code, second.stdout))
            for name in ("a.png", "b.png", "kalku3.dat"):
                self.assertEqual(first.read(name), second.read(name), name)

    def test_break_at_a_key_read_ends_with_caret_c_and_255(self):
        r = run("wait 300\nbreak\nwait 300\n")
        self.assertEqual(r.code, 255)
        self.assertEqual(r.stdout, "^C\n")

    def test_close_request_ends_the_program(self):
        self.assertEqual(run("wait 300\nquit\nwait 300\n").code, 0)


class Screenshots(unittest.TestCase):
    def test_shot_is_an_indexed_png_of_the_sixteen_colours(self):
        r = run("wait 400\nshot s.png\nquit\nwait 50\n")
        data = r.read("s.png")
        kinds, pos = [], 8
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            kinds.append((kind, length))
            pos += 12 + length
        self.assertEqual(kinds[0], (b"IHDR", 13))
        self.assertEqual(kinds[1], (b"PLTE", 48))
        self.assertEqual({k for k, _ in kinds[2:-1]}, {b"IDAT"})
        self.assertEqual(kinds[-1], (b"IEND", 0))
        s = r.shot("s.png")  # each row unfiltered, every CRC right
        self.assertEqual((s.width, s.height), (640, 480))
        self.assertEqual(s.palette[14], (255, 255, 85))  # colour 14, the register (63, 63, 21)
        self.assertTrue(all(v < 16 for row in s.rows for v in row))


class Processors(unittest.TestCase):
    def test_fast_and_slow_processors_both_start(self):
        for cpu in ("cpu 500\n", "cpu 3000000\n", ""):
            with self.subTest(cpu=cpu):
                r = run(cpu + "wait 300\nshot s.png\nquit\nwait 100\n")
                self.assertEqual(r.code, 0, r.stdout + r.stderr)
                self.assertTrue(os.path.exists(r.path("s.png")))


class StartUpFailures(unittest.TestCase):
    def test_each_failure_has_its_line(self):
        cases = [
            ("registerdriver", "Error !\n"),
            ("registerfont", "Error !\n"),
            ("initgraph", "Hiba a grafika inicializálásánál !\n"),
        ]
        for fault, line in cases:
            with self.subTest(fault=fault):
                r = run("wait 1000\n", env={"KALKU3_FAULTS": fault})
                self.assertEqual(r.code, 0)
                self.assertEqual(r.stdout, line)


if __name__ == "__main__":
    unittest.main()
