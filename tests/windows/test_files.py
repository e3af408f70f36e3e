# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows file layer under Wine: the headless runner, cross-built with MinGW, runs key
scripts in a fresh Wine prefix beside the Linux runner, and each case leaves the same exit
code, the same text and the same files byte for byte (a whole game with a Hungarian name, a
read-only list, a missing glyph file, a folder named kalku3.new, a list in capitals from a
DOS disk); and Windows and Linux copies saving into one folder at once keep every result.

    tests/windows/test_files.py BUILD   (BUILD holds the Linux kalku3-headless; the Windows one is
                                   built in BUILD/windows-runner)"""
import csv
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from kalku3_test import xsession
from kalku3_test.harness import END, MENU, START_GAME, cwi2, solve
from kalku3_test import paths
from kalku3_test.paths import SOURCE

CMAKE = os.environ.get("KALKU3_CMAKE", "cmake")
GLYPH_FILE = os.path.join(SOURCE, "data", "myfont.dat")
# Generous for a loaded machine: a fresh Wine prefix takes about 15 s on an idle one.
WINE_SECONDS = 300


def game(name):
    """A whole optimal game whose result enters the list under `name`, then the end."""
    return START_GAME + solve(3) + "wait 1500\ntype " + name + "\npress Enter\nwait 200\npress Space\nwait 300\n" + END


def record(name, moves, seconds):
    raw = cwi2(name)
    return bytes([len(raw)]) + (raw + bytes(20))[:20] + moves.to_bytes(2, "little") + seconds.to_bytes(2, "little")


OLD = b"".join(record("Anna", 40 + k, 60) for k in range(10))


def names(data):
    return [data[25 * k + 1:25 * k + 1 + data[25 * k]] for k in range(10)]


def tool(name, package):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is missing (apt-get install {package}; make test installs it)")
    return path


def build_windows_runner():
    """kalku3-headless.exe, cross-built with MinGW-w64 (again only when a source changed)."""
    folder = os.path.join(paths.BUILD, "windows-runner")
    gcc = tool("x86_64-w64-mingw32-g++-posix", "g++-mingw-w64-x86-64-posix")
    if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        root = "/usr/x86_64-w64-mingw32"
        subprocess.run([CMAKE, "-S", SOURCE, "-B", folder, "-DCMAKE_SYSTEM_NAME=Windows",
                        "-DCMAKE_CXX_COMPILER=" + gcc, "-DCMAKE_FIND_ROOT_PATH=" + root,
                        "-DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER", "-DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY",
                        "-DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY", "-DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY",
                        "-DCMAKE_EXE_LINKER_FLAGS=-static", "-DKALKU3_TESTS=OFF", "-DKALKU3_BENCH=OFF",
                        "-DKALKU3_WERROR=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([CMAKE, "--build", folder, "--target", "kalku3-headless", "-j", "4"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "kalku3-headless.exe")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def writer_lines(text):
    """A writer file's records, without their times, PC and account, which each system names
    in its own way (and so without the closing CRC)."""
    lines = []
    for line in text.decode("utf-8").split("\n"):
        fields = line.split("\t")
        if fields[0] == "R":
            lines.append(("R", fields[1], fields[3]))
        elif fields[0] == "L":
            lines.append(("L", fields[1], fields[7:]))
        elif fields[0] in ("W", "E"):
            lines.append((fields[0], fields[1]) if fields[0] == "E" else ("W", fields[1], fields[2]))
    return lines


def files(folder):
    """Each file's bytes; of the game log, each game's fields but its time, PC and account,
    which each system names in its own way; of a writer file, its records so."""
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            out[name] = "a folder"
        elif name.startswith("kalku3-e-"):
            with open(path, "rb") as f:
                out[name] = writer_lines(f.read())
        elif name == "kalku3-naplo.csv":
            with open(path, encoding="utf-8-sig", newline="") as f:
                out[name] = [row[4:] for row in csv.reader(f, delimiter=";")]
        else:
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class WindowsFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = tool("wine", "wine64")
        cls.linux = os.path.join(paths.BUILD, "kalku3-headless")
        cls.windows = build_windows_runner()
        cls.dir = tempfile.mkdtemp(prefix="kalku3-winfiles-")
        cls.x = xsession.XServer("800x600")
        cls.env = dict(cls.x.env, WINEPREFIX=os.path.join(cls.dir, "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        cls.env.pop("KALKU3_FAULTS", None)
        subprocess.run([cls.wine, "wineboot", "-i"], env=cls.env, timeout=WINE_SECONDS,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=cls.env, timeout=WINE_SECONDS)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, stderr=subprocess.DEVNULL)
        cls.x.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def folder(self, setup):
        d = tempfile.mkdtemp(dir=self.dir)
        shutil.copy(GLYPH_FILE, os.path.join(d, "myfont.dat"))
        setup(d)
        return d

    def script(self, text):
        fd, path = tempfile.mkstemp(dir=self.dir, suffix=".keys")
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def start(self, windows, script, folder):
        # One writer id for both, so that their files have the same names.
        command = ([self.wine, self.windows, "--writer", "pc", windows_path(script)] if windows
                   else [self.linux, "--writer", "pc", script])
        return subprocess.Popen(command, cwd=folder, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    def run_both(self, text, setup):
        """(exit code, text lines, files) of the Linux runner and of the Windows one."""
        script = self.script(text)
        out = []
        for windows in (False, True):
            d = self.folder(setup)
            p = self.start(windows, script, d)
            stdout = p.communicate(timeout=WINE_SECONDS)[0].decode("utf-8").replace("\r\n", "\n")
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=WINE_SECONDS)
            out.append((p.returncode, stdout, files(d)))
        return out

    def test_each_case_leaves_what_the_linux_runner_leaves(self):
        def nothing(d):
            pass

        def old_list(d, name="kalku3.dat"):
            with open(os.path.join(d, name), "wb") as f:
                f.write(OLD)

        def read_only_list(d):
            old_list(d)
            os.chmod(os.path.join(d, "kalku3.dat"), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)

        def no_glyph_file(d):
            os.remove(os.path.join(d, "myfont.dat"))

        def folder_as_new_list(d):
            old_list(d)
            os.mkdir(os.path.join(d, "kalku3.new"))

        def stale_new_list(d):
            old_list(d)
            old_list(d, "kalku3.new")
            os.chmod(os.path.join(d, "kalku3.new"), stat.S_IRUSR)

        # What each case must leave, beyond leaving what the Linux runner leaves.
        cases = [
            ("a game with a Hungarian name", game("Őri Űrsula"), nothing,
             lambda code, f: code == 0 and names(f["kalku3.dat"])[0] == cwi2("Őri Űrsula")),
            ("a read-only list", MENU + END, read_only_list, lambda code, f: code == 103 and f["kalku3.dat"] == OLD),
            ("no glyph file", MENU + END, no_glyph_file, lambda code, f: "kalku3.dat" not in f),
            ("a folder named kalku3.new", game("Kiss Éva"), folder_as_new_list,
             lambda code, f: code == 0 and names(f["kalku3.dat"])[0] == cwi2("Kiss Éva")
             and f["kalku3.new"] == "a folder"),
            ("a read-only kalku3.new left by a killed copy", game("Kiss Éva"), stale_new_list,
             lambda code, f: code == 0 and names(f["kalku3.dat"])[0] == cwi2("Kiss Éva") and f["kalku3.new"] == OLD),
            ("a list in capitals from a DOS disk", game("Kiss Éva"), lambda d: old_list(d, "KALKU3.DAT"),
             lambda code, f: code == 0 and "kalku3.dat" not in f and names(f["KALKU3.DAT"])[0] == cwi2("Kiss Éva")),
        ]
        for what, text, setup, check in cases:
            with self.subTest(what):
                linux, windows = self.run_both(text, setup)
                self.assertEqual(windows, linux)
                left = {name: data for name, data in windows[2].items() if name != "myfont.dat"}
                self.assertTrue(check(windows[0], windows[2]), (windows[0], windows[1], left))

    def test_windows_and_linux_copies_saving_at_once_keep_every_result(self):
        d = self.folder(lambda d: None)
        with open(os.path.join(d, "kalku3.dat"), "wb") as f:
            f.write(OLD)
        pupils = [("Őri Űrsula", True), ("Úr Ádám", True), ("Kiss Éva", False)]
        # The three start at once, read the list, play and save, each into a writer file of
        # its own (all under one writer id here: their seqs are claimed create-only).
        copies = [self.start(windows, self.script(game(name)), d) for name, windows in pupils]
        codes = [p.communicate(timeout=WINE_SECONDS) and p.returncode for p in copies]
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=WINE_SECONDS)
        self.assertEqual(codes, [0, 0, 0])
        data = files(d)
        self.assertEqual(sorted(n for n in data if not n.startswith("kalku3-e-")),
                         ["kalku3-naplo.csv", "kalku3.dat", "myfont.dat"])
        self.assertEqual(len([n for n in data if n.startswith("kalku3-e-pc-")]), 3, sorted(data))
        self.assertEqual(sorted(row[0] for row in data["kalku3-naplo.csv"][1:]), sorted(name for name, _ in pupils))
        kept = names(data["kalku3.dat"])
        self.assertEqual(sorted(kept[:3]), sorted(cwi2(name) for name, _ in pupils))
        self.assertEqual(kept[3:], [b"Anna"] * 7)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        paths.BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
