#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The hosts' messages in the reader's language, on the real programs: --help, a wrong
command line and the runner's usage line under LANG=hu_HU.UTF-8 and LANG=C; the start-up
lines of a pupil (a file of the class folder the pupil cannot write, a class folder of a group
the account is not in) in both; and in the window under Xvfb, the line of a file the pupil
cannot use shown on the text screen before the game, which runs after a key. The language
is read from the locale's variables, so no locale has to be generated for it.

usage: tests/window/test_messages.py [unittest's options], with KALKU3_BUILD the build folder
The pupil's cases run as root (they start the programs as the user nobody with setpriv);
the window's needs Xvfb, xdotool and ImageMagick.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_end import TEXT_GREY, screen_of  # noqa: E402  (the PC's text screen as the window shows it)
from test_folders import roff_text  # noqa: E402  (the manual's words as man shows them)
from kalku3_test.paths import BUILD, KALKU3, RUNNER, SOURCE  # noqa: E402
from kalku3_test.xsession import TITLE_MENU, XServer  # noqa: E402

HU = {"LANG": "hu_HU.UTF-8"}
EN = {"LANG": "C"}
# How the text screen, in code page 437, writes the Hungarian letters it lacks.
TEXT_SCREEN = str.maketrans({"ő": "ô", "ű": "û", "Ő": "Ö", "Ű": "Ü", "Á": "A", "Í": "I", "Ó": "O", "Ú": "U"})


def environment(language, extra=None):
    """The test's environment without a display and a locale of its own, with `extra` and
    the locale's variables `language` names."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG")}
    env.update(extra or {})
    env.update(language)
    return env


def run(command, language, cwd="/", user=None, extra=None):
    if user is not None:
        command = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups", *command]
    return subprocess.run(command, cwd=cwd, env=environment(language, extra), capture_output=True, text=True,
                          timeout=30)


class Messages(unittest.TestCase):
    def test_help_a_wrong_command_line_and_the_runners_usage_in_both_languages(self):
        # (the language, the lines --help begins with, a heading and its folder line, a wrong
        # option's line, the runner's usage line)
        cases = [
            (HU, ["Használat: kalku3 [KAPCSOLÓ]...", "Kalkulonia 3 - Hanoi torony: a Hanoi torony tanulóknak, "
                  "ablakban, a tíz legjobb eredmény névsorával."], "Kilépési kódok:",
             "Most ezt a mappát használná: {}/kalku3",
             "kalku3: ismeretlen kapcsoló: '--bogus' (a kapcsolókat a kalku3 --help sorolja fel)",
             "használat: kalku3-headless [--writer AZONOSÍTÓ] [--log=on|no-full-name|off] SZKRIPT   "
             "(a SZKRIPT egy fájl, vagy - a szabványos bemenethez)"),
            (EN, ["Usage: kalku3 [OPTION]...", "Kalkulonia 3 - Hanoi torony: the Tower of Hanoi for pupils, in a "
                  "window, with the list of the ten best results."], "Exit codes:", "This start would use: {}/kalku3",
             "kalku3: unknown option '--bogus' (kalku3 --help lists the options)",
             "usage: kalku3-headless [--writer ID] [--log=on|no-full-name|off] SCRIPT   "
             "(SCRIPT a file, or - for standard input)"),
        ]
        with tempfile.TemporaryDirectory() as d:
            for language, first, heading, folder_line, wrong, usage in cases:
                with self.subTest(language):
                    r = run([KALKU3, "--help"], language, extra={"XDG_DATA_HOME": d})
                    self.assertEqual(r.returncode, 0, r.stderr)
                    lines = r.stdout.splitlines()
                    self.assertEqual(lines[:2], first)
                    self.assertIn(heading, lines)
                    self.assertIn(folder_line.format(d), lines)
                    self.assertIn("  --full-screen    ", r.stdout)
                    r = run([KALKU3, "--bogus"], language)
                    self.assertEqual((r.returncode, r.stderr.splitlines()), (2, [wrong]))
                    r = run([RUNNER], language)
                    self.assertEqual((r.returncode, r.stderr.splitlines()), (2, [usage]))


    def test_the_hungarian_manual_page_says_what_the_hungarian_help_says(self):
        with open(os.path.join(SOURCE, "packaging", "kalku3.hu.6.in"), encoding="utf-8") as f:
            page = f.read().split("\n")

        def entries(heading):
            """[(tag, text)] of a section's .TP entries, as the manual shows them."""
            start = page.index(".SH " + heading) + 1
            end = next(i for i in range(start, len(page)) if page[i].startswith(".SH "))
            found, tag, body = [], None, []
            for line in page[start:end] + [".TP"]:
                if line.startswith(".TP"):
                    if tag is not None:
                        found.append((tag, roff_text(body)))
                    tag, body = "", []
                elif tag == "":
                    tag = roff_text([line])
                elif tag is not None:
                    body.append(line)
            return found

        def sentence(text):  # the manual's sentences start with a capital and end with a stop
            return text[0].lower() + text[1:].rstrip(".")

        help_text = run([KALKU3, "--help"], HU, extra={"XDG_DATA_HOME": "/nonexistent"}).stdout
        help_codes = [(code, sentence(text)) for code, text in
                      re.findall(r"^  ([0-9n+]+(?:, [0-9n+]+)*) +(.*)$", help_text.split("Kilépési kódok:")[1], re.M)]
        self.assertEqual([(code, sentence(text)) for code, text in entries("KILÉPÉSI KÓDOK")], help_codes)
        help_options = re.findall(r"^  (--\S+(?: [A-Z]+)?)", help_text.split("Kapcsolók:")[1].split("A mappa")[0],
                                  re.M)
        self.assertEqual([tag for tag, _ in entries("KAPCSOLÓK")], help_options)


@unittest.skipUnless(os.geteuid() == 0, "a pupil's account is taken with setpriv, as root")
class PupilsStart(unittest.TestCase):
    """The programs copied where the user nobody may run them, and a class folder."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kalku3-messages-")
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        for name in ("kalku3", "myfont.dat"):
            shutil.copy(os.path.join(BUILD, name), self.bin)
        os.chmod(os.path.join(self.bin, "myfont.dat"), 0o644)
        self.kalku3 = os.path.join(self.bin, "kalku3")
        self.folder = os.path.join(self.root, "3a")
        os.makedirs(self.folder)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def unusable_glyphs(self):
        """A class folder everyone may write in, whose glyph file is root's alone (an older
        copy's)."""
        os.chmod(self.folder, 0o2777)
        shutil.copy(os.path.join(BUILD, "myfont.dat"), self.folder)
        os.chmod(os.path.join(self.folder, "myfont.dat"), 0o644)
        return os.path.join(self.folder, "myfont.dat")

    def test_a_file_the_pupil_cannot_write_and_a_group_the_account_is_not_in(self):
        listing = self.unusable_glyphs()
        # (the language, the line of the list nobody may write, that of the folder of a group
        # nobody is not in)
        cases = [
            (HU, f"kalku3: {listing}: ez a felhasználó nem olvashatja és írhatja egyszerre (tulajdonosa root, "
                 f"jogai 0644), ezért a játék nem indul el; a javítás: chmod g+rw '{listing}' "
                 "(osztálymappánál: chgrp OSZTÁLY MAPPA és chmod 2775 MAPPA)",
             "kalku3: nem írhat az osztálymappába ({}): a mappa a(z) root csoporté, nobody pedig nem tagja; a tanár "
             "így veheti fel a csoportba: sudo adduser nobody root (utána jelentkezzen be újra)"),
            (EN, f"kalku3: {listing} cannot be both read and written by this user (owner root, mode 0644), so "
                 f"the game will not start; fix: chmod g+rw '{listing}' (a class folder: chgrp CLASS FOLDER and "
                 "chmod 2775 FOLDER)",
             "kalku3: cannot write in the class folder {}: it is the group root's, and nobody is not in that group; "
             "a teacher adds the account with: sudo adduser nobody root (then log in again)"),
        ]
        closed = os.path.join(self.root, "5b")
        os.makedirs(closed)
        os.chmod(closed, 0o2775)  # root's group's
        for language, unusable, outside in cases:
            with self.subTest(language):
                # No display: the window cannot open (1), after the line is said.
                r = run([self.kalku3, "--dir", self.folder], language, user="nobody")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.splitlines()[0], unusable)
                r = run([self.kalku3, "--dir", closed], language, user="nobody")
                self.assertEqual((r.returncode, r.stderr.splitlines()), (3, [outside.format(closed)]))

    def test_as_root_a_read_only_glyph_file_is_named_as_there_and_read_only(self):
        # The superuser may write anything, but the game, as under DOS, treats the file by its
        # permission bits: the line says it is there and read-only, never that it is missing.
        glyphs = os.path.join(self.folder, "myfont.dat")
        shutil.copy(os.path.join(BUILD, "myfont.dat"), glyphs)
        os.chmod(glyphs, 0o444)
        # What the game itself does with it, as the runner shows: the window's line must agree.
        game = subprocess.run([RUNNER, "-"], input="wait 500\npress Esc\nwait 300\n", cwd=self.folder,
                              capture_output=True, text=True, timeout=60)
        if "MYFONT.DAT not found" not in game.stdout:
            r = run([self.kalku3, "--dir", self.folder], EN)
            self.assertNotIn("myfont.dat", r.stderr)  # the game opens it: nothing to say
            return
        for language, says in [(HU, f"kalku3: {glyphs}: a fájl megvan, de a játék csak olvashatónak látja"),
                               (EN, f"kalku3: {glyphs} is there, but the game treats it as read-only")]:
            with self.subTest(language):
                r = run([self.kalku3, "--dir", self.folder], language)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.splitlines()[0].startswith(says), r.stderr)
                self.assertIn(f"chmod u+w,g+w '{glyphs}'", r.stderr.splitlines()[0])

    def read_only_list(self):
        """A class folder everyone may write in, whose list carries DOS's read-only attribute
        (nobody may write it): the game plays, but cannot save."""
        os.chmod(self.folder, 0o2777)
        shutil.copy(os.path.join(BUILD, "myfont.dat"), self.folder)
        os.chmod(os.path.join(self.folder, "myfont.dat"), 0o666)
        with open(os.path.join(self.folder, "kalku3.dat"), "wb") as f:
            f.write(bytes(250))
        os.chmod(os.path.join(self.folder, "kalku3.dat"), 0o444)

    def test_the_window_shows_the_line_before_the_game_and_plays_after_a_key(self):
        self.read_only_list()
        for language, go_on in [(HU, "A folytatáshoz nyomjon meg egy billentyűt."), (EN, "Press a key to go on.")]:
            with self.subTest(language), XServer() as x:
                out = open(os.path.join(self.root, "stderr"), "w+")
                command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", self.kalku3, "--dir",
                           self.folder]
                proc = subprocess.Popen(command, cwd="/", env=environment(language, {"DISPLAY": x.display}),
                                        stdout=subprocess.DEVNULL, stderr=out)
                try:
                    window = x.window_of(proc)
                    out.seek(0)
                    line = out.read().splitlines()[0]
                    lines = [line.translate(TEXT_SCREEN), "", go_on.translate(TEXT_SCREEN)]
                    bad = x.wait_for_picture(window, screen_of(lines, 40, TEXT_GREY))
                    self.assertIsNone(bad and dict(list(bad.items())[:10]), f"the window does not show {lines!r}")
                    # It waits for the pupil; a key, and the game runs: its title menu.
                    with self.assertRaises(subprocess.TimeoutExpired):
                        proc.wait(timeout=1)
                    x.keys(window, "space")
                    self.assertIsNone(x.wait_for_picture(window, TITLE_MENU), "no title menu after the key")
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    out.close()


class FullScreenWithoutAWindowManager(unittest.TestCase):
    def test_full_screen_covers_the_display_of_an_x_server_that_runs_only_the_game(self):
        with tempfile.TemporaryDirectory() as d, XServer(size="1024x768") as x:
            shutil.copy(os.path.join(BUILD, "myfont.dat"), d)
            proc = subprocess.Popen([KALKU3, "--full-screen", "--dir", d], cwd=d, env=environment(EN, {"DISPLAY": x.display}),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = x.window_of(proc)
                self.assertIsNone(x.wait_for_picture(window, TITLE_MENU), "no title menu")
                geometry = dict(line.split("=", 1) for line in
                                x.xdotool("getwindowgeometry", "--shell", window).split())
                self.assertEqual((geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]),
                                 ("0", "0", "1024", "768"))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()


if __name__ == "__main__":
    unittest.main()
