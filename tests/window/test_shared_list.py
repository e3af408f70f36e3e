# SPDX-License-Identifier: GPL-3.0-or-later
"""One list that several copies of the program share in one folder: two windows under one X
server, both started (so both loaded the list) before either ends, each finishing a game
with a name of its own, keep both names; a copy stuck in its save (its commit held up), or
killed there, never keeps another copy's save from being made, and loses it nothing."""
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from kalku3_test import xsession
from kalku3_test.harness import solve
from kalku3_test.paths import BUILD, KALKU3, RUNNER
SOLUTION = solve(3).split()[1:]  # the key names of an optimal game
DEFAULT_LIST = (bytes([10]) + b"ismeretlen" + bytes(10) + bytes([0xE7, 3, 0xE7, 3])) * 10


def names_in(path):
    return [name for name, _ in records_in(path)]


def records_in(path):
    """(name, (moves, seconds)) of each of the list's ten places."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) == 250, len(data)
    return [(data[r * 25 + 1:r * 25 + 1 + data[r * 25]].decode("cp437"), struct.unpack_from("<hH", data, r * 25 + 21))
            for r in range(10)]


class Window:
    """A copy of the program in a window on the class folder."""

    def __init__(self, x, folder):
        self.x = x
        self.proc = subprocess.Popen([KALKU3, "--dir", folder], env=x.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.window = x.window_of(self.proc)
        self.wait_for(xsession.TITLE_MENU, "the title menu")

    def wait_for(self, points, what):
        bad = self.x.wait_for_picture(self.window, points, timeout=20)
        if bad is not None:
            kept = os.path.join(tempfile.gettempdir(), "kalku3-shared-list-%s.png" % what.replace(" ", "-"))
            subprocess.run(["import", "-window", self.window, kept], env=self.x.env, check=False)
            raise AssertionError(f"{what} is not shown: {bad} (screenshot kept as {kept})")
        time.sleep(0.3)  # the rest of the screen is drawn, and keys pressed before are discarded

    def play_and_sign(self, name):
        self.x.keys(self.window, "1")
        self.wait_for(xsession.BOARD, "the board")
        self.x.keys(self.window, *SOLUTION)
        self.wait_for(xsession.NAME_ENTRY, "the name entry")
        self.x.keys(self.window, *name, "Return", delay=50)
        self.wait_for({(10, 10): xsession.BLACK}, "the list")
        self.x.keys(self.window, "Escape")
        self.wait_for(xsession.TITLE_MENU, "the title menu again")

    def end(self):
        self.x.keys(self.window, "Escape", ends=True)
        _, err = self.proc.communicate(timeout=20)
        return self.proc.returncode, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class TwoWindowsOneFolder(unittest.TestCase):
    def test_both_copies_results_stay_whichever_ends_last(self):
        folder = tempfile.mkdtemp(prefix="kalku3-class-")
        try:
            with xsession.XServer("800x600") as x:
                first = second = None
                try:
                    first = Window(x, folder)
                    second = Window(x, folder)  # both have loaded the list now
                    first.play_and_sign("anna")
                    self.assertEqual(first.end(), (0, b""))
                    self.assertIn("anna", names_in(os.path.join(folder, "kalku3.dat")))
                    second.play_and_sign("bela")
                    self.assertEqual(second.end(), (0, b""))
                finally:
                    for w in (first, second):
                        if w is not None:
                            w.kill()
            records = records_in(os.path.join(folder, "kalku3.dat"))
            names = [name for name, _ in records]
            # Both solved it in the fewest moves, but a loaded machine may give one a second
            # more: the better result first, and of equal ones the earlier save.
            self.assertEqual(sorted(names[:2]), ["anna", "bela"], records)
            results = [result for _, result in records[:2]]
            self.assertLessEqual(results[0], results[1], (names[:2], results))
            if results[0] == results[1]:
                self.assertEqual(names[:2], ["anna", "bela"], results)
            self.assertEqual(names[2:], ["ismeretlen"] * 8)
            # Each window saved into a writer file of its own.
            names = sorted(os.listdir(folder))
            self.assertEqual([n for n in names if not n.startswith("kalku3-e-")],
                             ["kalku3-naplo.csv", "kalku3.dat", "myfont.dat"])
            self.assertEqual(len([n for n in names if n.startswith("kalku3-e-")]), 2, names)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class ACopyStuckInItsSave(unittest.TestCase):
    """Headless copies: a game is played and the program ends, in virtual time; the save's
    commit of its writer file is held up (strace delays fsync by 60 s), so the copy is stuck
    in the middle of its save."""

    GAME = "wait 500\npress 1\nwait 200\n" + solve(3) + "wait 1500\ntype {name}\npress Enter\nwait 300\n" \
           "press Space\nwait 300\npress Esc\nwait 300\n"

    def setUp(self):
        if shutil.which("strace") is None:
            self.fail("strace is missing (apt-get install strace; make test installs it)")
        self.folder = tempfile.mkdtemp(prefix="kalku3-stuck-")
        shutil.copy(os.path.join(BUILD, "myfont.dat"), self.folder)
        with open(os.path.join(self.folder, "kalku3.dat"), "wb") as f:  # so that the start writes nothing
            f.write(DEFAULT_LIST)
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start(self, name, held_up=False):
        command = [RUNNER, "--writer", name.lower(), "-"]
        if held_up:
            command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                       "-e", "inject=fsync:delay_enter=60000000"] + command
        p = subprocess.Popen(command, cwd=self.folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        p.stdin.write(self.GAME.format(name=name).encode())
        p.stdin.close()
        return p

    @staticmethod
    def kill_held(held):
        """Kills the held-up copy, then strace: the commit it was held up in never returns."""
        if held.poll() is None:
            with open(f"/proc/{held.pid}/task/{held.pid}/children") as f:
                for pid in f.read().split():
                    os.kill(int(pid), signal.SIGKILL)
            held.kill()
        held.wait(10)

    def wait_for_save(self, p, name):
        mine = os.path.join(self.folder, "kalku3-e-%s-1.txt" % name)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(mine):
                return
            self.assertIsNone(p.poll(), "the held-up copy ended")
            time.sleep(0.02)
        self.fail("the held-up copy never began its save")

    def test_a_copy_stuck_or_killed_in_its_save_holds_no_other_up(self):
        for kill_first in (False, True):
            with self.subTest(killed=kill_first):
                self.setUp()  # a folder of its own
                held = self.start("Anna", held_up=True)
                try:
                    self.wait_for_save(held, "anna")
                    if kill_first:
                        self.kill_held(held)
                    other = self.start("Bela")
                    self.assertEqual(other.wait(30), 0, other.stderr.read())
                    if not kill_first:
                        self.assertIsNone(held.poll(), "the stuck copy ended first: nothing was shown")
                finally:
                    self.kill_held(held)
                # The held-up copy's result counts only if its writer file is whole (it was
                # never reported saved); the other's is always there.
                names = names_in(os.path.join(self.folder, "kalku3.dat"))
                self.assertIn("Bela", names[:2], names)


if __name__ == "__main__":
    unittest.main()
