#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""kalku3.exe as a pupil meets it, under Wine on private X servers: the title menu's picture
equal to the headless runner's; a whole game played by keys with a Hungarian name saving the
runner's kalku3.dat byte for byte; a Windows copy and a Linux window copy sharing one folder,
both results kept; a portable folder on a read-only medium, and one without myfont.dat, each
with its message; --help in a message box when no console started it.

usage: wine_test.py KALKU3_EXE KALKU3_LINUX_WINDOW BUILD_DIR
Skips (with the reason) only when Wine cannot run at all. Needs Xvfb, xdotool, ImageMagick,
wine and util-linux (unshare, mount).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from kalku3_test import harness  # (the runner's helpers: the same game, the same list)
import wine
from kalku3_test.xsession import XServer

EXE = LINUX_WINDOW = BUILD = PREFIX = None
GLYPHS = harness.GLYPH_FILE

# Points of the 640 x 480 picture (x, y, colour) that tell the screens apart.
MENU_BUTTON = (400, 230, (93, 69, 32))        # colour 8 right of the first label
BOARD_DISK = (150, 440, (0, 255, 0))          # colour 6, the largest disk on peg 1
TOP_DISK_HOME = (150, 360, (0, 0, 202))      # colour 2, the smallest disk on top of peg 1
TOP_DISK_LIFTED = (150, 275, (0, 0, 202))     # the same disk lifted above the peg
NAME_PANEL = (510, 360, (101, 101, 101))      # colour 10, the result panel
LIST_INSIDE = (100, 120, (0, 81, 0))          # colour 1 inside the list
SOLUTION = harness.solve(3).split()[1:]       # an optimal game's keys, as X key names too
# "Őz Űr" on the Hungarian layout, and its bytes in CWI-2.
NAME_KEYSYMS = ["Odoubleacute", "z", "space", "Udoubleacute", "r"]
NAME_BYTES = bytes([0xA7]) + b"z " + bytes([0x98]) + b"r"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def runner_rgb(png):
    return b"".join(bytes(png.palette[v]) for row in png.rows for v in row)


class Copy:
    """One copy of a program on an X server: its window and what it wrote."""

    def __init__(self, x, proc, folder):
        self.x, self.proc, self.folder = x, proc, folder
        self.win = x.window_of(proc)

    def at(self):
        """(x, y) -> colour of the picture, which fills the window at 4:3; None without a shot."""
        shot = wine.rgb_of_window(self.x, self.win)
        if shot is None:
            return None
        w, h, rgb = shot
        scale = min(w / 640, h / 480)
        ox, oy = (w - 640 * scale) / 2, (h - 480 * scale) / 2

        def at(px, py):
            i = (int(oy + (py + 0.5) * scale) * w + int(ox + (px + 0.5) * scale)) * 3
            return tuple(rgb[i:i + 3])
        return at

    def shows(self, what, point, timeout=30):
        px, py, want = point

        def test():
            at = self.at()
            return at is not None and at(px, py) == want
        wine.wait_for(f"the window showing {what}", test, timeout)

    def keys(self, *names, delay=40):
        self.x.run("xdotool", "windowfocus", "--sync", self.win, check=False)
        self.x.run("xdotool", "key", "--delay", str(delay), *names)

    def presses(self, *names):
        """Each key held 50 ms, as a hand presses it, with 30 ms between keys. (xdotool's key
        sends a press and its release together: on a loaded machine a program stalled for
        the PC keyboard's 10 ms between them would rightly lose the key to the release, as
        the keyboard hook drops a key still waiting.)"""
        chain = []
        for k in names:
            chain += ["keydown", k, "sleep", "0.05", "keyup", k, "sleep", "0.03"]
        self.x.run("xdotool", "windowfocus", "--sync", self.win, check=False)
        self.x.run("xdotool", *chain)

    def play_to_the_name_entry(self):
        self.shows("the title menu", MENU_BUTTON)
        self.keys("1")
        self.shows("the board", BOARD_DISK)
        self.presses(*SOLUTION)
        self.shows("the name entry", NAME_PANEL)

    def name_and_end(self, keysyms):
        """Types the name, Enter; from the list back to the menu; Esc. The exit status."""
        self.presses(*keysyms, "Return")
        self.shows("the list", LIST_INSIDE)
        self.keys("Escape")
        self.shows("the title menu again", MENU_BUTTON)
        self.keys("Escape")
        status = self.proc.wait(timeout=30)
        self.x.release("Escape")
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if getattr(self, "out", None):
            self.out.close()


class WineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = wine.why_wine_cannot_run(PREFIX)
        if why:
            raise unittest.SkipTest("Wine cannot run here, so the Windows program is not tested: " + why)

    @classmethod
    def tearDownClass(cls):
        wine.stop_wineserver(PREFIX)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kalku3-wine-")
        self.servers, self.copies = [], []
        # Each test starts with no per-user folder: what a run leaves there must not decide the next.
        shutil.rmtree(os.path.join(wine.app_data(PREFIX), "kalku3"), ignore_errors=True)

    def tearDown(self):
        for c in self.copies:
            c.kill()
        for x in self.servers:
            x.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def server(self, **kw):
        x = XServer(size="1024x768", **kw)  # 640 x 480 at scale 1 fits, twice that does not
        self.servers.append(x)
        return x

    def windows_copy(self, x, folder, args=()):
        out = open(os.path.join(self.dir, f"out-{len(self.copies)}"), "w+b")
        c = Copy(x, wine.start(x, PREFIX, folder, args, stdout=out, stderr=subprocess.DEVNULL), folder)
        c.out = out
        self.copies.append(c)
        return c

    def test_title_menu_is_the_runners_picture(self):
        r = harness.run(harness.MENU + "shot menu.png\n" + harness.END)
        self.assertEqual(r.code, 0, r.stderr)
        want = runner_rgb(r.shot("menu.png"))
        x = self.server()
        game = self.windows_copy(x, wine.portable_folder(os.path.join(self.dir, "stick"), EXE, GLYPHS), ["--integer"])
        self.assertEqual(x.output("xdotool", "getwindowname", game.win).strip(), "Kalkulonia 3 - Hanoi torony")
        last = [None]

        def same():
            shot = wine.rgb_of_window(x, game.win)
            last[0] = shot
            return shot is not None and shot[:2] == (640, 480) and shot[2] == want
        try:
            wine.wait_for("the title menu", same)
        except AssertionError:
            shot = last[0]
            if shot is None:
                raise
            differ = sum(1 for i in range(0, min(len(want), len(shot[2])), 3) if want[i:i + 3] != shot[2][i:i + 3])
            self.fail(f"the window ({shot[0]} x {shot[1]}) differs from the runner's menu in {differ} pixels")
        game.keys("Escape")
        self.assertEqual(game.proc.wait(timeout=30), 0)

    def test_full_screen_and_the_ways_out_save_the_list(self):
        # Alt+Enter fills the screen at 4:3 and comes back; Alt+F4 (the window closed) and the
        # end of the Windows session, in the middle of a game, each end the program through
        # its shutdown: the banner, the list saved, exit code 0.
        x = self.server()
        for way in ("Alt+F4", "the session's end"):
            folder = wine.portable_folder(os.path.join(self.dir, way.replace(" ", "_")), EXE, GLYPHS)
            game = self.windows_copy(x, folder)
            game.shows("the title menu", MENU_BUTTON)
            if way == "Alt+F4":
                game.keys("alt+Return")
                wine.wait_for("the full screen", lambda: (wine.rgb_of_window(x, game.win) or (0, 0))[:2] == (1024, 768))
                game.shows("the title menu at full screen", MENU_BUTTON)
                game.keys("alt+Return")
                wine.wait_for("the window again", lambda: (wine.rgb_of_window(x, game.win) or (0, 0))[:2] == (640, 480))
                game.keys("alt+F4")
            else:
                game.keys("1")
                game.shows("the board", BOARD_DISK)
                subprocess.run([wine.wine_binary(), "wineboot", "--end-session"], env=wine.prefix_env(PREFIX, x.env),
                               capture_output=True, timeout=120)
            self.assertEqual(game.proc.wait(timeout=30), 0, way)
            x.release("alt", "F4", "Return")
            game.out.seek(0)
            self.assertIn("Kalkulonia 3 - Hanoi torony", game.out.read().decode("utf-8"), way)
            self.assertEqual(len(read(os.path.join(folder, "kalku3.dat"))), 250, way)

    def test_full_screen_from_the_start_and_alt_enter_back_to_the_window(self):
        # --full-screen (a class's shortcut) opens at full screen; Alt+Enter gives the window.
        x = self.server()
        folder = wine.portable_folder(os.path.join(self.dir, "full"), EXE, GLYPHS)
        game = self.windows_copy(x, folder, ["--full-screen"])
        wine.wait_for("the full screen", lambda: (wine.rgb_of_window(x, game.win) or (0, 0))[:2] == (1024, 768))
        game.shows("the title menu at full screen", MENU_BUTTON)
        game.keys("alt+Return")
        wine.wait_for("the window", lambda: (wine.rgb_of_window(x, game.win) or (0, 0))[:2] == (640, 480))
        game.keys("Escape")
        self.assertEqual(game.proc.wait(timeout=30), 0)
        x.release("alt", "Return")

    def test_an_end_to_be_read_stays_in_the_window_until_a_key(self):
        # A read-only list (the DOS attribute) cannot be made at the start, and the end
        # through the menu reports it as run-time error 103 on the text screen: the window
        # keeps what the PC shows (the error line) until a key.
        folder = wine.portable_folder(os.path.join(self.dir, "stick"), EXE, GLYPHS)
        with open(os.path.join(folder, "kalku3.dat"), "wb") as f:
            f.write(bytes([10]) + b"ismeretlen" + bytes(10) + bytes([0xE7, 3, 0xE7, 3]) * 1 * 10)
        os.chmod(os.path.join(folder, "kalku3.dat"), 0o444)
        x = self.server()
        game = self.windows_copy(x, folder)
        game.shows("the title menu", MENU_BUTTON)
        game.keys("Escape")
        wine.wait_for("the run-time error on the output", lambda: b"Runtime error 103" in read(game.out.name))
        time.sleep(1)
        self.assertIsNone(game.proc.poll(), "the window went before the pupil could read it")
        self.assertIsNotNone(wine.rgb_of_window(x, game.win))
        game.keys("space")
        self.assertEqual(game.proc.wait(timeout=30), 103)

    def test_a_key_held_when_the_window_loses_the_keyboard_comes_up(self):
        # Enter lifts the disk, and the game takes no other key until Enter is up. Held while
        # the keyboard goes elsewhere (and let go there), it comes up for the program all the
        # same, so Down then puts the disk back. (Under a window manager: Wine takes the keyboard
        # back only as the window manager gives it.)
        x = self.server(window_manager=True)
        game = self.windows_copy(x, wine.portable_folder(os.path.join(self.dir, "stick"), EXE, GLYPHS))
        game.shows("the title menu", MENU_BUTTON)
        game.keys("1")
        game.shows("the board", TOP_DISK_HOME)
        root = x.root()
        x.run("xdotool", "windowfocus", "--sync", game.win, "keydown", "Return")
        try:
            game.shows("the lifted disk", TOP_DISK_LIFTED)
            x.run("xdotool", "windowfocus", "--sync", root, "keyup", "Return")
        finally:
            x.release("Return")
        game.keys("Down")
        game.shows("the disk put back", TOP_DISK_HOME)

    def runner_file_for(self, seconds):
        """The runner's kalku3.dat after the same game, lasting `seconds`, and the same name."""
        last = SOLUTION[-1]
        # Keys 20 ms apart (quicker than the window's), then a wait that makes the game as long.
        before = harness.START_GAME + "".join(f"down {k}\nwait 10\nup {k}\nwait 10\n" for k in SOLUTION[:-1])
        wait = max(0, seconds * 1000 + 500 - 20 * len(SOLUTION))  # the middle of that second
        for _ in range(4):
            r = harness.run(before + f"wait {wait}\npress {last}\nwait 1500\ntype Őz Űr\npress Enter\nwait 300\n"
                            "press Space\nwait 300\n" + harness.END)
            self.assertEqual(r.code, 0, r.stderr)
            data = r.read("kalku3.dat")
            got = int.from_bytes(data[23:25], "little")
            if got == seconds:
                return data
            wait = max(0, wait + (seconds - got) * 1000)
        self.fail(f"the runner's game could not be made to last {seconds} s")

    def test_a_whole_game_with_a_hungarian_name_saves_the_runners_file(self):
        x = self.server(layout="hu")
        folder = wine.portable_folder(os.path.join(self.dir, "stick"), EXE, GLYPHS)
        game = self.windows_copy(x, folder)
        game.play_to_the_name_entry()
        self.assertEqual(game.name_and_end(NAME_KEYSYMS), 0)
        stored = read(os.path.join(folder, "kalku3.dat"))
        self.assertEqual(stored[:1 + len(NAME_BYTES)], bytes([len(NAME_BYTES)]) + NAME_BYTES)
        self.assertEqual(int.from_bytes(stored[21:23], "little"), 31)
        # The game's seconds are the real ones; the runner's game is made as long.
        self.assertEqual(stored, self.runner_file_for(int.from_bytes(stored[23:25], "little")))
        game.out.seek(0)
        banner = game.out.read().decode("utf-8")  # the banner comes out as UTF-8
        self.assertIn("Kalkulonia 3 - Hanoi torony", banner)

    def test_a_windows_copy_and_a_linux_copy_share_one_folder(self):
        folder = os.path.join(self.dir, "osztaly")
        os.makedirs(folder)
        xw, xl = self.server(layout="hu"), self.server(layout="hu")
        windows = self.windows_copy(xw, wine.portable_folder(os.path.join(self.dir, "stick"), EXE, GLYPHS),
                                    ["--dir", wine.windows_path(folder)])
        linux = Copy(xl, subprocess.Popen([LINUX_WINDOW, "--dir", folder], cwd=self.dir, env=xl.env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL), folder)
        self.copies.append(linux)
        windows.play_to_the_name_entry()
        linux.play_to_the_name_entry()
        # Linux saves first; the Windows copy, which read the list before, saves into it.
        self.assertEqual(linux.name_and_end(["L", "i", "n", "u", "x"]), 0)
        self.assertEqual(windows.name_and_end(NAME_KEYSYMS), 0)
        data = read(os.path.join(folder, "kalku3.dat"))
        names = [data[i + 1:i + 1 + data[i]] for i in range(0, 250, 25)]
        self.assertIn(b"Linux", names[:2])
        self.assertIn(NAME_BYTES, names[:2])

    def test_a_read_only_stick_keeps_the_list_in_the_users_folder(self):
        stick = wine.portable_folder(os.path.join(self.dir, "stick"), EXE, GLYPHS)
        old_list = harness.run(harness.MENU + harness.END).read("kalku3.dat")
        with open(os.path.join(stick, "kalku3.dat"), "wb") as f:
            f.write(old_list)
        x = self.server()
        # The stick mounted read-only in a mount namespace of the test's own, with a Wine
        # server of its own there (one started outside would see the stick writable).
        wine.stop_wineserver(PREFIX)
        inner = (f"mount --bind {stick} {stick} && mount -o remount,bind,ro {stick} {stick} && "
                 f"exec \"$@\"")
        out = open(os.path.join(self.dir, "out-ro"), "w+b")
        proc = wine.start(x, PREFIX, stick, stdout=out, stderr=subprocess.DEVNULL,
                          wrapper=("unshare", "-m", "--propagation", "private", "sh", "-c", inner, "sh"))
        game = Copy(x, proc, stick)
        self.copies.append(game)
        game.shows("the title menu", MENU_BUTTON)
        game.keys("Escape")
        self.assertEqual(proc.wait(timeout=30), 0)
        wine.stop_wineserver(PREFIX)
        out.seek(0)
        said = out.read().decode("utf-8")
        out.close()
        self.assertIn("cannot be written", said)
        self.assertIn("AppData", said)
        per_user = os.path.join(wine.app_data(PREFIX), "kalku3")
        self.assertEqual(read(os.path.join(per_user, "myfont.dat")), read(GLYPHS))
        self.assertEqual(len(read(os.path.join(per_user, "kalku3.dat"))), 250)
        self.assertEqual(read(os.path.join(stick, "kalku3.dat")), old_list)  # the stick untouched

    def test_messages_without_a_console_come_in_a_message_box(self):
        # Started as from the desktop (Wine's start: no console, no handles of its own), so no
        # text has anywhere to go: each message comes in a box, which Enter closes.
        stick = wine.portable_folder(os.path.join(self.dir, "stick"), EXE, None)
        x = self.server()
        for args, code in [((), 3), (("--help",), 0)]:
            proc = subprocess.Popen([wine.wine_binary(), "start", "/wait", "/unix", os.path.join(stick, "kalku3.exe"),
                                     *args], env=wine.prefix_env(PREFIX, x.env), cwd=stick,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                box = wine.wait_for("a message box", lambda: x.output("xdotool", "search", "--onlyvisible", "--name",
                                                                      "Kalkulonia").split())
                self.assertEqual(x.output("xdotool", "getwindowname", box[0]).strip(), "Kalkulonia 3 - Hanoi torony")
                # Enter, again until the box takes it (it may not have the keyboard at once).
                for _ in range(15):
                    x.run("xdotool", "windowfocus", "--sync", box[0], check=False)
                    x.run("xdotool", "key", "Return", check=False)
                    try:
                        proc.wait(timeout=2)
                        break
                    except subprocess.TimeoutExpired:
                        pass
                self.assertEqual(proc.wait(timeout=30), code, args)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        self.assertFalse(os.path.exists(os.path.join(wine.app_data(PREFIX), "kalku3", "myfont.dat")))

    def test_no_glyph_file_anywhere_is_said_on_the_output(self):
        stick = wine.portable_folder(os.path.join(self.dir, "stick"), EXE, None)
        p = subprocess.run([wine.wine_binary(), os.path.join(stick, "kalku3.exe")], cwd=stick,
                           env=wine.prefix_env(PREFIX), capture_output=True, timeout=120)
        self.assertEqual(p.returncode, 3)
        said = p.stdout.decode("utf-8")
        self.assertIn("no myfont.dat beside kalku3.exe", said)
        self.assertIn("copy myfont.dat beside kalku3.exe", said)


def main():
    global EXE, LINUX_WINDOW, BUILD, PREFIX
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    EXE, LINUX_WINDOW, BUILD = (os.path.abspath(a) for a in sys.argv[1:4])
    PREFIX = os.path.join(BUILD, "wine-prefix")
    prog = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:], exit=False)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
