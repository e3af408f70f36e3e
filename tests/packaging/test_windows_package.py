# SPDX-License-Identifier: GPL-3.0-or-later
"""The two Windows hand-outs, built by tools/make_windows_package.py around a stand-in program
(windows_argv_probe.c, cross-built here, which writes down the arguments it was started with):
the portable zip holds exactly its folder of four files, the notes with Windows line ends, and
the same inputs give the same bytes; the installer, run under Wine in a fresh prefix, refuses a
class folder that is no whole path with nothing installed, installs silently for the user
alone, and its Start menu entry starts the program with the class folder /OSZTALY= gave (or
the pupil's own folder), kept by a later install; the silent uninstall takes away what it
installed and leaves every list alone."""
import getpass
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from kalku3_test import xsession

SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "make_windows_package.py")
VERSION = "1.2.3"
APP = "Kalkulonia 3 – Hanoi torony"
LIST = bytes(range(250))
# Generous for a loaded machine: a fresh Wine prefix takes about 15 s on an idle one.
WINE_SECONDS = 300


def tool(name, package):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is missing (apt-get install {package}; make test installs it)")
    return path


def build(out, exe, what=()):
    env = dict(os.environ, SOURCE_DATE_EPOCH="1766000000")
    subprocess.run([sys.executable, TOOL, "--exe", exe, "--font", os.path.join(SOURCE, "data", "myfont.dat"),
                    "--version", VERSION, "--out", out, *what], check=True, env=env, stdout=subprocess.DEVNULL)
    return os.path.join(out, f"kalku3-{VERSION}-windows")


class WindowsPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gcc = tool("x86_64-w64-mingw32-gcc", "gcc-mingw-w64-x86-64")
        tool("makensis", "nsis")
        cls.dir = tempfile.mkdtemp(prefix="kalku3-winpkg-")
        cls.exe = os.path.join(cls.dir, "probe.exe")
        subprocess.run([gcc, "-municode", "-O2", "-o", cls.exe,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows_argv_probe.c")], check=True)
        cls.base = build(os.path.join(cls.dir, "out"), cls.exe)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_zip_is_the_portable_folder(self):
        with zipfile.ZipFile(self.base + ".zip") as z:
            self.assertEqual(z.namelist(), ["kalku3/", "kalku3/kalku3.exe", "kalku3/myfont.dat",
                                            "kalku3/OLVASSEL.txt", "kalku3/README.txt"])
            with open(self.exe, "rb") as f:
                self.assertEqual(z.read("kalku3/kalku3.exe"), f.read())
            with open(os.path.join(SOURCE, "data", "myfont.dat"), "rb") as f:
                self.assertEqual(z.read("kalku3/myfont.dat"), f.read())
            for name in ("OLVASSEL.txt", "README.txt"):
                with self.subTest(name):
                    data = z.read("kalku3/" + name)
                    self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "no byte order mark for Notepad")
                    text = data[3:].decode("utf-8")
                    self.assertEqual(text.count("\n"), text.count("\r\n"), "a line end that is not CR LF")
                    self.assertNotIn("\r\r", text)
                    self.assertIn(VERSION, text)
                    self.assertNotIn("@", text)
        again = build(os.path.join(self.dir, "again"), self.exe, ["zip"])
        with open(self.base + ".zip", "rb") as a, open(again + ".zip", "rb") as b:
            self.assertEqual(a.read(), b.read(), "the same inputs gave another zip")

    def test_installer_under_wine(self):
        wine = tool("wine", "wine64")
        prefix = os.path.join(self.dir, "prefix")
        user = os.path.join(prefix, "drive_c", "users", getpass.getuser())
        install = os.path.join(user, "AppData", "Local", "Programs", "kalku3")
        entry = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", APP + ".lnk")
        own = f"C:\\users\\{getpass.getuser()}\\AppData\\Roaming\\kalku3"
        probe_out = os.path.join(self.dir, "argv.txt")

        with xsession.XServer("800x600") as x:
            env = dict(x.env, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                       KALKU3_PROBE_OUT="Z:" + probe_out.replace("/", "\\"))

            def run(*args):
                """A Windows program run to its end, and every process it started with it."""
                result = subprocess.run([wine, *args], env=env, timeout=WINE_SECONDS,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run(["wineserver", "-w"], env=env, timeout=WINE_SECONDS, check=True)
                return result.returncode

            def entry_arguments():
                if os.path.exists(probe_out):
                    os.remove(probe_out)
                run("start", "/unix", entry)
                with open(probe_out, encoding="utf-8") as f:
                    return f.read().splitlines()

            run("wineboot", "-i")
            setup = "Z:" + (self.base + "-setup.exe").replace("/", "\\")

            # A folder that is no whole path is refused before anything is installed.
            self.assertEqual(run(setup, "/S", "/OSZTALY=5b"), 2)
            self.assertFalse(os.path.exists(install))
            self.assertFalse(os.path.exists(entry))

            # Each install in turn: its options, its exit code, the folder the entry then gives.
            # A refused one (2) changes nothing; a backslash at the end stays one argument.
            share = "\\\\server\\share\\5 ő"
            steps = [
                ([], 0, own),
                (["/OSZTALY=" + share], 0, share),
                ([], 0, share),
                (["/OSZTALY=relative\\5b"], 2, share),
                (['/OSZTALY=C:\\a" --other "b'], 2, share),
                (["/OSZTALY=C:\\"], 0, "C:\\"),
                (["/OSZTALY=C:\\Osztály\\"], 0, "C:\\Osztály\\"),
                (["/OSZTALY="], 0, own),
            ]
            for options, code, folder in steps:
                with self.subTest(options=options):
                    self.assertEqual(run(setup, "/S", *options), code)
                    self.assertEqual(entry_arguments(), ["--dir", folder])

            with open(self.exe, "rb") as f:
                probe = f.read()
            with open(os.path.join(install, "kalku3.exe"), "rb") as f:
                self.assertEqual(f.read(), probe)
            self.assertEqual(sorted(os.listdir(install)),
                             ["OLVASSEL.txt", "README.txt", "kalku3.exe", "kalku3.ini", "myfont.dat", "uninstall.exe"])

            # The installer's arguments in any order, among others, /D= with a space not last:
            # (the command line after the installer, the exit code, the install folder, the
            # class folder and the log setting kalku3.ini beside kalku3.exe then holds). An
            # install without /D= updates the one before, where it is.
            elsewhere = os.path.join(prefix, "drive_c", "Iskolai jatekok", "kalku3")
            c5b = "\\\\szerver\\iskola\\kalku3\\5b"
            orders = [
                (["/S", "/OSZTALY=" + c5b, "/D=C:\\Iskolai jatekok\\kalku3"], 0, elsewhere, c5b, "on"),
                (["/OSZTALY=C:\\5c", "/S", "/NAPLO=ki"], 0, elsewhere, "C:\\5c", "off"),
                (["/D=C:\\Iskolai jatekok\\kalku3", "/NAPLO=nevnelkul", "/S", "/OSZTALY=" + c5b, "/NCRC"], 0,
                 elsewhere, c5b, "no-full-name"),
                (["/NAPLO=be", "/S"], 0, elsewhere, c5b, "on"),  # the class folder kept
                (["/S", "/NAPLO=nem"], 2, None, None, None),
            ]
            for options, code, folder, class_dir, log in orders:
                with self.subTest(options=options):
                    self.assertEqual(run(setup, *options), code)
                    if folder is None:
                        continue
                    with open(os.path.join(folder, "kalku3.ini"), "rb") as f:
                        ini = f.read()
                    self.assertTrue(ini.startswith(b"\xff\xfe"), "kalku3.ini is not UTF-16")
                    lines = [line.strip() for line in ini[2:].decode("utf-16-le").splitlines() if line.strip()]
                    self.assertEqual(lines, ["[kalku3]", "dir=" + class_dir, "log=" + log])
                    self.assertEqual(entry_arguments(), ["--dir", class_dir])
            self.assertEqual(run("Z:" + os.path.join(elsewhere, "uninstall.exe").replace("/", "\\"), "/S"), 0)
            self.assertFalse(os.path.exists(elsewhere))
            self.assertEqual(run(setup, "/S", "/OSZTALY=", "/NAPLO=be"), 0)

            # The lists of every kind of folder: beside the program, the pupil's own, a class's.
            class_folder = os.path.join(prefix, "drive_c", "osztaly")
            lists = [os.path.join(folder, name)
                     for folder in (install, os.path.join(user, "AppData", "Roaming", "kalku3"), class_folder)
                     for name in ("kalku3.dat", "kalku3.lck")]
            for path in lists:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(LIST if path.endswith(".dat") else b"")

            self.assertEqual(run("Z:" + os.path.join(install, "uninstall.exe").replace("/", "\\"), "/S"), 0)
            self.assertFalse(os.path.exists(entry))
            self.assertEqual(sorted(os.listdir(install)), ["kalku3.dat", "kalku3.lck"])
            for path in lists:
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), LIST if path.endswith(".dat") else b"", path)
            self.assertNotEqual(run("reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kalku3"), 0)


if __name__ == "__main__":
    unittest.main()
