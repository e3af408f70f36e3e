# SPDX-License-Identifier: GPL-3.0-or-later
"""The teacher's game log, kalku3-naplo.csv: one whole line for every solved game, as a
spreadsheet reads it, also with many copies of the program finishing at once."""
import concurrent.futures
import csv
import os
import pwd
import shutil
import socket
import struct
import tempfile
import unittest

from kalku3_test.harness import END, START_GAME, run, solve

HEADER = ["Időpont", "Gép", "Felhasználó", "Teljes név", "Beírt név", "Húzások", "Másodperc",
          "Helyezés", "Legrövidebb", "Azonosító"]
SOLVED = START_GAME + solve(3) + "wait 1500\n"
ANY_KEY = "press Space\nwait 300\n"


def named_game(name):
    return SOLVED + "type %s\npress Enter\nwait 300\n" % name + ANY_KEY + END


def record(name, moves, seconds):
    data = name.encode("ascii")
    return bytes([len(data)]) + data.ljust(20, b"\0") + struct.pack("<hH", moves, seconds)


def rows(folder):
    with open(os.path.join(folder, "kalku3-naplo.csv"), newline="", encoding="utf-8-sig") as f:
        return list(csv.reader(f, delimiter=";"))


class GameLog(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kalku3-log-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_each_solved_game_is_one_line_a_spreadsheet_reads(self):
        # A name a spreadsheet would take for a formula, with the separator in it; then a game
        # that earns no place (every entry has 31 moves in no time).
        r = run(named_game("=Kiss; Éva"), directory=self.dir)
        self.assertEqual(r.code, 0, r.stdout)
        best = b"".join(record("Gyors", 31, 0) for _ in range(10))
        with open(os.path.join(self.dir, "kalku3.dat"), "wb") as f:
            f.write(best)
        # (the panel takes keys only after half a second)
        r = run(SOLVED + "wait 600\n" + ANY_KEY + END, directory=self.dir)
        self.assertEqual(r.code, 0, r.stdout)
        with open(os.path.join(self.dir, "kalku3-naplo.csv"), "rb") as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
        self.assertEqual(raw.count(b"\r\n"), 3, raw)
        header, placed, unplaced = rows(self.dir)
        self.assertEqual(header, HEADER)
        account = pwd.getpwuid(os.geteuid())
        self.assertRegex(placed[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(placed[1:9], [socket.gethostname(), account.pw_name, account.pw_gecos.split(",")[0],
                                       "'=Kiss; Éva", "31", placed[6], "1", "igen"])
        self.assertEqual(unplaced[4:6], ["", "31"])
        self.assertEqual(unplaced[7:9], ["", "igen"])
        # Each line names its record: the writer file it is kept in, and its place there.
        self.assertRegex(placed[9], r"^[a-z0-9-]+-1/2$")  # after the result, 1/1
        self.assertRegex(unplaced[9], r"^[a-z0-9-]+-2/[0-9]+$")

    def test_the_log_keeps_all_but_the_full_name_or_nothing(self):
        for setting, kept in (("no-full-name", True), ("off", False)):
            with self.subTest(setting=setting):
                folder = tempfile.mkdtemp(prefix="kalku3-log-", dir=self.dir)
                r = run(named_game("Anna"), directory=folder, args=["--log=" + setting])
                self.assertEqual(r.code, 0, r.stderr)
                if not kept:
                    self.assertFalse(os.path.exists(os.path.join(folder, "kalku3-naplo.csv")))
                    continue
                header, line = rows(folder)
                self.assertEqual(line[3], "")
                self.assertEqual(line[4], "Anna")

    def test_thirty_copies_finishing_at_once_lose_and_tear_no_line(self):
        # Letters only: a copy that earns no place types its name into the menu, where a digit
        # would start a game.
        names = ["Tanulo " + c for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"]
        # All thirty start on an empty folder and play at once. A copy that starts after the
        # list has filled with equal results earns no place and is asked no name.
        with concurrent.futures.ThreadPoolExecutor(max_workers=30) as pool:
            codes = list(pool.map(lambda n: run(named_game(n), directory=self.dir).code, names))
        self.assertEqual(codes, [0] * 30)
        got = rows(self.dir)
        self.assertEqual(got[0], HEADER)
        self.assertEqual(len(got), 31, got)
        self.assertTrue(all(len(row) == len(HEADER) for row in got[1:]), got)
        for row in got[1:]:
            self.assertEqual(row[5:9:3], ["31", "igen"], row)
            self.assertEqual(row[4] in names, row[7] != "", row)  # a name exactly where a place
        typed = [row[4] for row in got[1:] if row[4]]
        self.assertEqual(len(typed), len(set(typed)), typed)


if __name__ == "__main__":
    unittest.main()
