# SPDX-License-Identifier: GPL-3.0-or-later
"""The install and the Debian package, checked the way Debian checks them: the install tree
holds exactly its files, which desktop-file-validate, appstreamcli and man accept; the
package lists the same files, depends on Debian's SDL2 library package and has no lintian
errors; and the packaged program, started from / with an empty XDG_DATA_HOME, reaches its
title menu and keeps its list there."""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from kalku3_test import png, xsession


BUILD = os.environ["KALKU3_BUILD"]
SOURCE = os.environ["KALKU3_SOURCE"]
CMAKE = os.environ.get("KALKU3_CMAKE", "cmake")
CPACK = os.environ.get("KALKU3_CPACK", "cpack")
APP_ID = os.environ.get("KALKU3_APP_ID", "io.github.kalku3.kalku3")
ICON_SIZES = (16, 32, 48, 64, 128, 256)
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"

EXPECTED = {
    "usr/bin/kalku3",
    "usr/share/kalku3/myfont.dat",
    "usr/share/kalku3/kalku3.compose",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    "usr/share/man/man6/kalku3.6.gz",
    "usr/share/doc/kalku3/copyright",
    "usr/share/doc/kalku3/changelog.gz",
    "usr/share/man/hu/man6/kalku3.6.gz",
    "usr/share/doc/kalku3/teachers.md",
    "usr/share/doc/kalku3/tanar/index.html",
    "usr/share/doc/kalku3/tanar/tanar.css",
    "usr/share/doc/kalku3/tanar/tanar.js",
    "usr/share/doc/kalku3/files.md",
    "usr/share/doc/kalku3/browser.md",
    "usr/share/doc/kalku3/faithfulness.md",
    "usr/share/doc/kalku3/headless-runner.md",
} | {f"usr/share/icons/hicolor/{s}x{s}/apps/kalku3.png" for s in ICON_SIZES}

with open(os.path.join(SOURCE, "data", "myfont.dat"), "rb") as _f:
    GLYPHS = _f.read()
DEFAULT_RECORD = bytes([10]) + b"ismeretlen" + bytes(10) + bytes([0xE7, 3, 0xE7, 3])


def tool(name, package):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is missing (apt-get install {package}; make test installs it)")
    return path


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs}


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kalku3-install-")
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=cls.root),
                       check=True, capture_output=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.root, name)

    def test_the_install_holds_exactly_its_files(self):
        self.assertEqual(files_under(self.root), EXPECTED)
        with open(self.path("usr/share/kalku3/myfont.dat"), "rb") as f:
            self.assertEqual(f.read(), GLYPHS)
        for s in ICON_SIZES:
            icon = png.read(self.path(f"usr/share/icons/hicolor/{s}x{s}/apps/kalku3.png"))
            w, h = icon.width, icon.height
            self.assertEqual((w, h), (s, s))
        self.assertTrue(os.access(self.path("usr/bin/kalku3"), os.X_OK))

    def test_desktop_file_validate_and_appstreamcli_accept_them(self):
        desktop = self.path(f"usr/share/applications/{APP_ID}.desktop")
        p = subprocess.run([tool("desktop-file-validate", "desktop-file-utils"), desktop],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertNotIn("error:", p.stdout + p.stderr)
        p = subprocess.run([tool("appstreamcli", "appstream"), "validate", "--no-net",
                            self.path(f"usr/share/metainfo/{APP_ID}.metainfo.xml")], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_the_entry_and_the_metainfo_speak_hungarian_and_english(self):
        entry = desktop_entry(self.path(f"usr/share/applications/{APP_ID}.desktop"))
        self.assertEqual(entry["Categories"], "Game;Education;LogicGame;")
        self.assertEqual((entry["Exec"], entry["Icon"], entry["Terminal"]), ("kalku3", "kalku3", "false"))
        self.assertIn("Hanoi torony", entry["Name[hu]"])
        self.assertIn("Tower of Hanoi", entry["Name"])
        self.assertIn("korong", entry["Comment[hu]"])
        self.assertIn("disks", entry["Comment"])
        meta = ET.parse(self.path(f"usr/share/metainfo/{APP_ID}.metainfo.xml")).getroot()
        self.assertEqual(meta.findtext("id"), APP_ID)
        self.assertEqual(meta.findtext("launchable"), f"{APP_ID}.desktop")
        paragraphs = meta.find("description").findall("p")
        self.assertTrue(any(p.get(XML_LANG) == "hu" for p in paragraphs))
        self.assertTrue(any(p.get(XML_LANG) is None for p in paragraphs))
        images = [s.findtext("image") for s in meta.find("screenshots").findall("screenshot")]
        self.assertGreaterEqual(len(images), 2)
        self.assertTrue(all(i.startswith("https://") and i.endswith(".png") for i in images), images)
        for image in images:  # each names a screenshot the repository holds
            self.assertTrue(os.path.exists(os.path.join(SOURCE, "docs", "screens", os.path.basename(image))), image)

    def test_the_manual_pages_render_without_warnings(self):
        for name, texts in [("man6", ("--dir FOLDER", "EXIT STATUS", "kalku3.dat", "XDG_DATA_HOME/kalku3")),
                            ("hu/man6", ("--dir MAPPA", "KILÉPÉSI KÓDOK", "kalku3.dat", "XDG_DATA_HOME/kalku3",
                                         "rudacska", "húzás"))]:
            with self.subTest(name):
                page = self.path(f"usr/share/man/{name}/kalku3.6.gz")
                with gzip.open(page, "rt", encoding="utf-8") as f:
                    self.assertTrue(f.readline().startswith(".TH KALKU3 6 "))
                p = subprocess.run([tool("man", "man-db"), "--warnings", "-l", "-Tutf8", page], capture_output=True,
                                   text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, "")
                shown = re.sub(".\x08", "", p.stdout).replace("\u2010", "-").replace("\u2212", "-")  # no overstrikes
                for text in texts:
                    self.assertIn(text, shown)

    def test_every_link_of_the_installed_pages_is_installed(self):
        docs = self.path("usr/share/doc/kalku3")
        for page in sorted(f for f in os.listdir(docs) if f.endswith(".md")):
            with open(os.path.join(docs, page), encoding="utf-8") as f:
                text = f.read()
            for target in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", text):
                if re.match(r"[a-z]+:", target) or target.startswith("screens/"):
                    continue  # a web address; the README's screenshots are not part of the pages
                with self.subTest(page=page, link=target):
                    self.assertTrue(os.path.exists(os.path.join(docs, target)), f"{page} links to {target}")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="kalku3-deb-")
        p = subprocess.run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B", cls.out],
                           capture_output=True, text=True, timeout=300)
        assert p.returncode == 0, p.stdout + p.stderr
        debs = [f for f in os.listdir(cls.out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.out, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_the_package_lists_the_files_and_depends_on_the_sdl2_library(self):
        listing = subprocess.run([tool("dpkg-deb", "dpkg"), "-c", self.deb], capture_output=True, text=True,
                                 check=True).stdout
        files = {line.split()[-1][2:] for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, EXPECTED)
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], capture_output=True, text=True,
                                 check=True).stdout
        self.assertRegex(depends, r"(^|, )libsdl2-2\.0-0( \(|,|$)")
        self.assertEqual(subprocess.run(["dpkg-deb", "-f", self.deb, "Package"], capture_output=True,
                                        text=True).stdout.strip(), "kalku3")

    def test_lintian_finds_no_errors(self):
        p = subprocess.run([tool("lintian", "lintian"), "--no-tag-display-limit", self.deb],
                           capture_output=True, text=True, timeout=300)
        tags = [line for line in p.stdout.splitlines() if line[:2] in ("E:", "W:")]
        for line in tags:
            print("lintian:", line, file=sys.stderr)
        self.assertEqual([t for t in tags if t.startswith("E:")], [])

    def test_the_packaged_program_started_from_its_menu_entry_keeps_its_list_in_xdg_data_home(self):
        root = tempfile.mkdtemp(prefix="kalku3-unpacked-")
        data = tempfile.mkdtemp(prefix="kalku3-xdg-")
        home = tempfile.mkdtemp(prefix="kalku3-home-")
        try:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            with xsession.XServer("800x600") as x:
                env = dict(x.env)
                env.update(XDG_DATA_HOME=data, HOME=home, PATH=os.path.join(root, "usr/bin") + ":/usr/bin:/bin")
                # As the desktop menu starts it: the entry's command, found on the PATH.
                entry = desktop_entry(os.path.join(root, f"usr/share/applications/{APP_ID}.desktop"))
                command = entry["Exec"].split()
                command[0] = shutil.which(command[0], path=env["PATH"])
                self.assertEqual(command, [os.path.join(root, "usr/bin/kalku3")])
                game = subprocess.Popen(command, cwd="/", env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    window = x.window_of(game)
                    self.assertIsNone(x.wait_for_picture(window, xsession.TITLE_MENU))
                    x.keys(window, "Escape", ends=True)
                    out, err = game.communicate(timeout=15)
                finally:
                    if game.poll() is None:
                        game.kill()
                        game.wait()
            self.assertEqual(game.returncode, 0, err)
            self.assertIn(b"Kalkulonia 3 - Hanoi torony", out)
            self.assertEqual(sorted(os.listdir(data)), ["kalku3"])
            folder = os.path.join(data, "kalku3")
            self.assertEqual(sorted(os.listdir(folder)), ["kalku3.dat", "myfont.dat"])
            with open(os.path.join(folder, "kalku3.dat"), "rb") as f:
                self.assertEqual(f.read(), DEFAULT_RECORD * 10)
            with open(os.path.join(folder, "myfont.dat"), "rb") as f:
                self.assertEqual(f.read(), GLYPHS)
            self.assertEqual(os.listdir(home), [])
        finally:
            for d in (root, data, home):
                shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
