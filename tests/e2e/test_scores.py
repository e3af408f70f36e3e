# SPDX-License-Identifier: GPL-3.0-or-later
"""The best-pupils list end to end: the score file, the result phase, the name entry, the
list screen, the title menu and the program's ends."""
import os
import struct
import unittest

from kalku3_test.harness import END, MENU, START_GAME, cwi2, run, shows_text, solve

DEFAULT = bytes([10]) + b"ismeretlen" + bytes(10) + struct.pack("<hH", 999, 999)
BANNER = ("\n   Kalkulonia 3 - Hanoi torony (v.1999.4.22)\n"
          "   ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n")


def record(name, moves, seconds, rest=b""):
    raw = cwi2(name)
    return bytes([len(raw)]) + (raw + rest + bytes(20))[:20] + struct.pack("<hH", moves, seconds)


def table(records):
    return b"".join(records)


def entries(data):
    out = []
    for k in range(10):
        r = data[25 * k:25 * k + 25]
        out.append((r[1:1 + r[0]].decode("cp437"), *struct.unpack("<hH", r[21:25])))
    return out


# A whole optimal game, then the name "Kiss Éva" typed with one slip mended by Backspace.
GAME = START_GAME + solve(3) + "wait 1500\n"
NAME = "type Kiss Éx\npress Backspace\ntype va\nshot name.png\npress Enter\nwait 200\n"


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")


def check_address(path, after):
    """The address a run-time error gives for the first InOutCheck() at or after the line of
    path (under src/) that holds the text after: 0000: and the line number in hexadecimal."""
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if after in line)
    line = next(i for i in range(start, len(lines)) if "InOutCheck();" in lines[i]) + 1
    return "0000:%04X" % line


class ScoreFile(unittest.TestCase):
    def test_no_file_gives_ten_default_records_from_the_start(self):
        r = run(MENU + "shot menu.png\n" + END)
        self.assertEqual(r.code, 0)
        self.assertEqual(r.read("kalku3.dat"), DEFAULT * 10)
        self.assertTrue(r.stdout.startswith(BANNER), r.stdout)

    def test_a_short_or_empty_file_is_an_old_cache_and_is_rebuilt(self):
        # Change 21: kalku3.dat is a view of the folder's writer files; one cut short (a crash
        # of an older copy, a full disk) never stops a start.
        for data in (b"", (DEFAULT * 10)[:249]):
            with self.subTest(size=len(data)):
                r = run(MENU + END, files={"kalku3.dat": data})
                self.assertEqual(r.code, 0, r.stdout)
                self.assertEqual(r.read("kalku3.dat"), DEFAULT * 10)

    def test_longer_file_is_read_to_250_bytes_and_rewritten_as_250(self):
        data = table([record("Anna", 31, 40)] + [record("ismeretlen", 999, 999)] * 9)
        r = run(MENU + END, files={"kalku3.dat": data + b"X"})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.read("kalku3.dat"), data)

    def test_read_only_file_shows_defaults_and_ends_with_103_before_the_banner(self):
        data = table([record("Anna", 31, 40)] * 10)
        r = run("wait 10\n", files={"kalku3.dat": data})
        os.chmod(r.path("kalku3.dat"), 0o444)
        r = run(MENU + "press 2\nwait 300\nshot list.png\npress Space\nwait 300\n" + END, directory=r.dir)
        self.assertEqual(r.code, 103)
        # The check after the banner's first line takes the code the start-up left pending.
        address = check_address("shell/program.cpp", "for (const ShortText& line : lines)")
        self.assertEqual(r.stdout, "Runtime error 103 at %s.\n" % address)
        self.assertEqual(r.read("kalku3.dat"), data)
        s = r.shot("list.png")
        self.assertTrue(shows_text(s, 149, 175, "ismeretlen", 6, outlined=True))

    def test_damaged_name_length_is_read_as_twenty(self):
        damaged = bytes([200]) + b"ABCDEFGHIJKLMNOPQRST" + struct.pack("<hH", 5, 6)
        data = damaged + DEFAULT * 9
        r = run(MENU + "press 2\nwait 300\nshot list.png\npress Space\nwait 300\n" + END,
                files={"kalku3.dat": data})
        self.assertEqual(r.code, 0)
        s = r.shot("list.png")
        self.assertTrue(shows_text(s, 149, 175, "ABCDEFGHIJKLMNOPQRST", 6, outlined=True))
        self.assertEqual(r.read("kalku3.dat")[0], 20)
        self.assertEqual(r.read("kalku3.dat")[1:], data[1:])

    def test_failed_save_leaves_the_previous_list_and_says_so(self):
        data = table([record("Anna", 31, 40)] * 10)
        r = run(GAME + NAME + "press Space\nwait 300\n" + END, files={"kalku3.dat": data},
                env={"KALKU3_FAULTS": "diskfull=0"})
        self.assertEqual(r.code, 101)
        self.assertTrue(r.stdout.startswith(BANNER))
        self.assertTrue(r.stdout.endswith("\nHiba a névsor mentésénél (kalku3.dat): betelt a lemez !\n"), r.stdout)
        self.assertEqual(r.read("kalku3.dat"), data)

    def test_a_folder_named_like_the_new_list_never_stops_the_save(self):
        data = table([record("Anna", 31, 40)] * 10)
        r = run("wait 10\n", files={"kalku3.dat": data})
        os.mkdir(r.path("kalku3.new"))  # a prank, or a pupil's mistake
        r = run(GAME + NAME + "press Space\nwait 300\n" + END, directory=r.dir)
        self.assertEqual(r.code, 0, r.stdout)
        self.assertEqual(entries(r.read("kalku3.dat"))[0][:2], ("Kiss Éva", 31))
        self.assertTrue(os.path.isdir(r.path("kalku3.new")))
        self.assertFalse([n for n in os.listdir(r.dir) if n.startswith("kalku3.n") and n != "kalku3.new"])


class ResultPhase(unittest.TestCase):
    def test_qualifying_game_takes_a_name_and_the_list_shows_it(self):
        r = run(GAME + NAME + "shot list.png\npress Space\nwait 300\nshot menu.png\n" + END)
        self.assertEqual(r.code, 0, r.stderr)
        name = r.shot("name.png")
        self.assertTrue(shows_text(name, 160, 180, "Gratulálok !", 15, outlined=True))
        self.assertTrue(shows_text(name, 160, 245, "Az átrakások száma és az idôd szerint", 6, outlined=True))
        self.assertTrue(shows_text(name, 160, 295, "Írd be a neved:", 15, outlined=True))
        self.assertTrue(shows_text(name, 288, 295, "Kiss Éva", 14, background=10))
        self.assertTrue(shows_text(name, 288 + 64, 295, "?", 4, background=10))
        rows = entries(r.read("kalku3.dat"))
        self.assertEqual(rows[0][:2], ("Kiss Éva", 31))
        self.assertEqual(rows[1:], [("ismeretlen", 999, 999)] * 9)
        s = r.shot("list.png")
        self.assertTrue(shows_text(s, 111, 175, "1.", 6, outlined=True))
        self.assertTrue(shows_text(s, 149, 175, "Kiss Éva", 6, outlined=True))
        self.assertTrue(shows_text(s, 419 - 16, 175, "31", 6, outlined=True))
        self.assertTrue(shows_text(s, 103, 400, "10.", 4, outlined=True))
        self.assertTrue(shows_text(s, 419 - 24, 400, "999", 4, outlined=True))
        self.assertTrue(shows_text(s, 475, 400, "999 mp", 4, outlined=True))
        self.assertTrue(shows_text(s, 343, 137, "Átrakások száma", 14))

    def test_every_hungarian_letter_reaches_the_file_and_the_list(self):
        name = "ÁÉÍÓÖŐÚÜŰ áéíóöőúüű"
        r = run(GAME + "type " + name + "\nshot name.png\npress Enter\nwait 200\nshot list.png\n"
                "press Space\nwait 300\n" + END)
        self.assertEqual(r.code, 0, r.stderr)
        # The Hungarian DOS code page CWI-2, byte for byte.
        stored = bytes.fromhex("8F 90 8D 95 99 A7 97 9A 98 20 A0 82 A1 A2 94 93 A3 81 96")
        self.assertEqual(r.read("kalku3.dat")[:21], bytes([19]) + stored + bytes(1))
        self.assertTrue(shows_text(r.shot("name.png"), 288, 295, name, 14, background=10))
        self.assertTrue(shows_text(r.shot("list.png"), 149, 175, name, 6, outlined=True))

    def test_result_tying_rank_ten_is_not_good_enough(self):
        first = run(GAME + NAME + "press Space\nwait 300\n" + END)
        seconds = entries(first.read("kalku3.dat"))[0][2]
        tie = table([record("Anna", 31, seconds)] * 10)
        r = run(GAME + "wait 1000\nshot panel.png\npress Space\nwait 300\n" + END, files={"kalku3.dat": tie})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.read("kalku3.dat"), tie)
        s = r.shot("panel.png")
        self.assertTrue(shows_text(s, 160, 245, "Sajnos a 10 legjobb tanuló névsorába nem", 4, outlined=True))
        self.assertTrue(shows_text(s, 160, 335, "Ha elolvastad, nyomj meg egy billentyűt.", 15, outlined=True))

    def test_result_better_than_rank_one_moves_the_others_down(self):
        data = table([record("P%d" % k, 40 + k, 10) for k in range(10)])
        r = run(GAME + "press Enter\nwait 200\npress Space\nwait 300\n" + END, files={"kalku3.dat": data})
        rows = entries(r.read("kalku3.dat"))
        self.assertEqual(rows[0][:2], ("", 31))
        self.assertEqual(rows[1:], [("P%d" % k, 40 + k, 10) for k in range(9)])


class MenuAndEnds(unittest.TestCase):
    def test_title_menu_draws_its_buttons(self):
        s = run(MENU + "shot menu.png\n" + END).shot("menu.png")
        for y, label in ((215, " 1  - Start"), (275, " 2  - Legjobbak névsora"), (335, "ESC - Vége")):
            self.assertTrue(shows_text(s, 225, y + 8, label, 14))
            self.assertEqual(s[210, y], 14)
            self.assertEqual(s[430, y + 30], 14)
            self.assertEqual(s[420, y + 20], 8)
        self.assertTrue(shows_text(s, 418, 132, "Hanoi torony", 12))

    def test_esc_in_a_game_returns_to_the_menu_and_a_second_esc_ends(self):
        r = run(START_GAME + "press Esc\nwait 300\nshot menu.png\n" + END)
        self.assertEqual(r.code, 0)
        self.assertTrue(shows_text(r.shot("menu.png"), 225, 223, " 1  - Start", 14))

    def test_alt_n_plays_and_alt_m_lists(self):
        r = run(MENU + "down LAlt\npress N\nup LAlt\nwait 300\nshot game.png\npress Esc\nwait 300\n"
                "down LAlt\npress M\nup LAlt\nwait 300\nshot list.png\npress Space\nwait 300\n" + END)
        self.assertEqual(r.code, 0)
        self.assertTrue(shows_text(r.shot("game.png"), 15, 190, "   Húzások száma: 0", 14, outlined=True))
        self.assertTrue(shows_text(r.shot("list.png"), 180, 137, "Név", 14))

    def test_second_byte_of_the_key_that_closes_the_list_is_discarded(self):
        # Alt+N gives 0 and then 49, which would start a game if it reached the menu.
        r = run(MENU + "press 2\nwait 300\ndown LAlt\npress N\nup LAlt\nwait 300\nshot menu.png\n" + END)
        self.assertEqual(r.code, 0)
        self.assertTrue(shows_text(r.shot("menu.png"), 225, 223, " 1  - Start", 14))

    def test_close_request_saves_a_result_already_in_the_table(self):
        r = run(GAME + "type Ann\nquit\nwait 300\n")
        self.assertEqual(r.code, 0)
        self.assertTrue(r.stdout.startswith(BANNER))
        self.assertEqual(entries(r.read("kalku3.dat"))[0][:2], ("Ann", 31))

    def test_close_request_during_the_wait_for_enter_and_space_to_come_up_ends_at_once(self):
        cases = [
            ("Space held", START_GAME + "down Space\nwait 300\n"),
            # Ctrl+Enter is no key of the game, but the hook records Enter as held; released in
            # the menu, where no hook sees it, Enter still reads as held in the next game, so
            # the wait after Space never ends by itself.
            ("Enter held since the last game", START_GAME + "down LCtrl\ndown Enter\nwait 100\nup LCtrl\n"
             "press Esc\nwait 300\nup Enter\nwait 100\npress 1\nwait 300\npress Space\nwait 1000\n"),
        ]
        for what, script in cases:
            with self.subTest(what):
                r = run(script + "shot lifted.png\nquit\nwait 300\n")
                self.assertEqual(r.code, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(BANNER), r.stdout)
                self.assertEqual(r.read("kalku3.dat"), DEFAULT * 10)
                # The Space lifted the top disk: the game was in its wait when the request came.
                self.assertEqual(r.shot("lifted.png")[150, 275], 2)

    def test_break_ends_without_banner_or_save(self):
        r = run(GAME + "type Ann\nbreak\nwait 300\n")
        self.assertEqual(r.code, 255)
        self.assertEqual(r.stdout, "^C\n")
        self.assertEqual(r.read("kalku3.dat"), DEFAULT * 10)


if __name__ == "__main__":
    unittest.main()
