# SPDX-License-Identifier: GPL-3.0-or-later
"""The class recipe of docs/teachers.md, run from the page's own text as a teacher types it,
in Hungarian and in English: its commands (the indented `sudo` lines of the class section)
make the group, add two pupils' accounts the test makes, and prepare the class folder; then
each pupil starts the window host with the folder (which makes it ready), plays a whole game
with the built runner there and saves a name. Both names are in the one list, both games in
the log, and every file the game made is the class's to read and write.

Runs as root (it makes accounts and a group, and takes them away again); the folder, the
accounts' and the group's names are the test's own, put in place of the page's."""
import os
import random
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest

from kalku3_test import harness
from kalku3_test.paths import BUILD, KALKU3, RUNNER, SOURCE

PAGE = os.path.join(SOURCE, "docs", "teachers.md")
SECTIONS = {"hu": "### Egy közös névsor az egész osztálynak", "en": "### One list for the whole class"}
GAME = harness.START_GAME + harness.solve(3) + "wait 1500\ntype {name}\npress Enter\nwait 200\npress Space\nwait 300\n" + \
    harness.END


def recipe(language):
    """The commands of the class section in `language`: its indented lines that start with sudo."""
    with open(PAGE, encoding="utf-8") as f:
        text = f.read()
    start = text.index(SECTIONS[language])
    end = text.index("\n### ", start + 1)
    return [line.strip() for line in text[start:end].splitlines() if line.startswith("    sudo ")]


def names_in(data):
    return {data[25 * k + 1:25 * k + 1 + min(data[25 * k], 20)].decode("cp437") for k in range(10)}


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("useradd") and shutil.which("setpriv"),
                     "the recipe makes a group and accounts: root, with useradd and setpriv")
class ClassRecipe(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kalku3-recipe-")
        os.chmod(self.root, 0o755)  # the pupils reach the folder and the programs through it
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        for path in (KALKU3, RUNNER, os.path.join(BUILD, "myfont.dat")):
            shutil.copy(path, self.bin)
        os.chmod(os.path.join(self.bin, "myfont.dat"), 0o644)
        self.accounts, self.groups = [], []

    def tearDown(self):
        for account in self.accounts:
            subprocess.run(["userdel", account], capture_output=True)
        for group in self.groups:
            subprocess.run(["groupdel", group], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def account(self, tag):
        name = "k3%s%04x" % (tag, random.randrange(0x10000))
        subprocess.run(["useradd", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", name],
                       check=True, capture_output=True)
        self.accounts.append(name)
        self.groups.append(name)
        return name

    def as_pupil(self, account, command, cwd, given=None):
        """The command as the pupil logged in: the account's groups, Debian's default umask."""
        return subprocess.run(["setpriv", f"--reuid={account}", f"--regid={account}", "--init-groups", "sh", "-c",
                               'umask 022 && exec "$0" "$@"', *command], cwd=cwd, input=given, capture_output=True,
                              text=True, timeout=120, env={"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "LANG": "C"})

    def test_the_recipe_makes_a_class_whose_pupils_play_and_save(self):
        for language in ("hu", "en"):
            with self.subTest(language):
                commands = recipe(language)
                self.assertEqual([c.split()[1] for c in commands], ["addgroup", "adduser", "adduser", "mkdir",
                                                                     "chgrp", "chmod"], commands)
                group = re.match(r"sudo addgroup (\S+)$", commands[0]).group(1)
                pupils = [c.split()[2] for c in commands[1:3]]
                folder = commands[3].split()[-1]
                ours = {group: "k3c%s%04x" % (language, random.randrange(0x10000)),
                        folder: os.path.join(self.root, language, "3a")}
                for pupil in pupils:
                    ours[pupil] = self.account(language)
                self.groups.append(ours[group])
                for command in commands:
                    words = [ours.get(w, w) for w in shlex.split(command)][1:]  # as root: no sudo
                    r = subprocess.run(words, capture_output=True, text=True, timeout=60)
                    self.assertEqual(r.returncode, 0, f"{command}: {r.stdout}{r.stderr}")
                class_folder = ours[folder]
                os.chmod(os.path.dirname(class_folder), 0o755)
                first, second = (ours[p] for p in pupils)
                # The first pupil's start makes the folder ready (no display: it ends there).
                r = self.as_pupil(first, [os.path.join(self.bin, "kalku3"), "--dir", class_folder], "/")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertNotIn(class_folder, r.stderr)  # no line about the folder or a file in it
                for account in (first, second):
                    r = self.as_pupil(account, [os.path.join(self.bin, "kalku3-headless"), "-"], class_folder,
                                      GAME.format(name=account))
                    self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(class_folder, "kalku3.dat"), "rb") as f:
                    self.assertLessEqual({first, second}, names_in(f.read()))
                with open(os.path.join(class_folder, "kalku3-naplo.csv"), encoding="utf-8-sig") as f:
                    log = f.read()
                for account in (first, second):
                    self.assertIn(f";{account};", log)
                gid = os.stat(class_folder).st_gid
                for name in os.listdir(class_folder):
                    st = os.stat(os.path.join(class_folder, name))
                    self.assertEqual(st.st_gid, gid, name)
                    self.assertEqual(st.st_mode & 0o060, 0o060, f"{name}: {stat.filemode(st.st_mode)}")


if __name__ == "__main__":
    unittest.main()
