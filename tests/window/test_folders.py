# SPDX-License-Identifier: GPL-3.0-or-later
"""The window host's command line and the folder it works in, on the real program: which
folder gets the glyph file by the folder rule, and the one-line failures that change
nothing. No display is given, so the program ends with exit code 1 right after it has made
its folder ready."""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from kalku3_test.paths import BUILD, KALKU3
with open(os.path.join(BUILD, "myfont.dat"), "rb") as _f:
    GLYPHS = _f.read()

NO_WINDOW, COMMAND_LINE, FOLDER = 1, 2, 3
SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
MANUAL = os.path.join(SOURCE, "packaging", "kalku3.6.in")


def roff_text(lines):
    """The words of roff source lines as the manual shows them: font macros' arguments joined
    (alternating ones without spaces), quotes and escapes resolved, one space between words."""
    words = []
    for line in lines:
        line = line.replace("\\-", "-").replace("\\(mu", "x")
        m = re.match(r"^\.(B|I|BR|IR|BI|RB|IB)\s+(.*)$", line)
        if m:
            args = [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', m.group(2))]
            line = ("" if len(m.group(1)) == 2 else " ").join(args)
        elif line.startswith("."):
            continue
        words.append(line)
    return re.sub(r"\s+", " ", " ".join(words)).strip()


def manual_section(name):
    """The source lines of one .SH section of the manual page."""
    with open(MANUAL, encoding="utf-8") as f:
        text = f.read().split("\n")
    start = text.index(".SH " + name) + 1
    end = next(i for i in range(start, len(text)) if text[i].startswith(".SH "))
    return text[start:end]


def manual_entries(name, item_macro):
    """[(tag, text)] of a section's .TP entries (the tag the line after .TP), or of its
    numbered .IP items (the tag the number)."""
    entries, tag, body = [], None, []
    for line in manual_section(name) + [".PP"]:
        if line.startswith((".TP", ".IP", ".PP")) and tag is not None:
            entries.append((tag, roff_text(body)))
            tag, body = None, []
        if line.startswith(".TP") and item_macro == ".TP":
            tag = ""
        elif line.startswith(".IP") and item_macro == ".IP":
            tag, body = line.split()[1], []
        elif tag == "" and item_macro == ".TP":
            tag = roff_text([line])
        elif tag is not None:
            body.append(line)
    return entries


def tree(root):
    """{relative path: bytes or None for a folder} of everything under root."""
    out = {}
    for d, dirs, files in os.walk(root):
        for name in dirs:
            out[os.path.relpath(os.path.join(d, name), root)] = None
        for name in files:
            with open(os.path.join(d, name), "rb") as f:
                out[os.path.relpath(os.path.join(d, name), root)] = f.read()
    return out


def start(args, cwd, env=None, user=None, program=KALKU3):
    full = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_DATA_HOME", "HOME")}
    full.update(env or {})
    command = [program, *args]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    return subprocess.run(command, cwd=cwd, env=full, capture_output=True, text=True, timeout=30)


class FolderRule(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kalku3-folders-")
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.cwd = os.path.join(self.root, "cwd")
        os.makedirs(self.home)
        os.makedirs(self.cwd)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_the_folder_that_gets_the_glyph_file(self):
        # (arguments, what the current folder holds, environment, the folder that is used)
        own_font = b"\x55" * 4096
        cases = [
            ("a missing --dir folder is made", ["--dir", "{root}/share/class/3a"], {"myfont.dat": GLYPHS},
             {}, "share/class/3a"),
            ("a relative --dir is in the current folder", ["--dir=class"], {}, {}, "cwd/class"),
            ("--dir keeps the glyph file it holds under any case", ["--dir", "{root}/old"], {},
             {"old/MYFONT.DAT": own_font}, "old"),
            ("the current folder with the glyph file", [], {"myfont.dat": GLYPHS}, {}, "cwd"),
            ("the current folder with a DOS disk's MYFONT.DAT", [], {"MYFONT.DAT": own_font}, {}, "cwd"),
            ("a folder named myfont.dat is no glyph file", [], {"myfont.dat/": None},
             {"env:XDG_DATA_HOME": "{root}/xdg"}, "xdg/kalku3"),
            ("the per-user folder under XDG_DATA_HOME", [], {}, {"env:XDG_DATA_HOME": "{root}/xdg"}, "xdg/kalku3"),
            ("a relative XDG_DATA_HOME is ignored", [], {}, {"env:XDG_DATA_HOME": "xdg"},
             "home/.local/share/kalku3"),
            ("an empty XDG_DATA_HOME means ~/.local/share", [], {}, {"env:XDG_DATA_HOME": ""},
             "home/.local/share/kalku3"),
        ]
        for what, args, cwd_files, extra, used in cases:
            with self.subTest(what):
                for name in os.listdir(self.root):
                    if name not in ("home", "cwd"):
                        shutil.rmtree(os.path.join(self.root, name))
                for d in (self.home, self.cwd):
                    shutil.rmtree(d)
                    os.makedirs(d)
                env = {"HOME": self.home}
                for name, data in cwd_files.items():
                    if data is None:
                        os.makedirs(os.path.join(self.cwd, name))
                    else:
                        with open(os.path.join(self.cwd, name), "wb") as f:
                            f.write(data)
                for key, value in extra.items():
                    if key.startswith("env:"):
                        env[key[4:]] = value.format(root=self.root)
                    else:
                        os.makedirs(os.path.dirname(os.path.join(self.root, key)), exist_ok=True)
                        with open(os.path.join(self.root, key), "wb") as f:
                            f.write(value)
                before = tree(self.root)
                r = start([a.format(root=self.root) for a in args], self.cwd, env)
                self.assertEqual(r.returncode, NO_WINDOW, r.stderr)
                self.assertIn("no display found", r.stderr)
                after = tree(self.root)
                held = [n for n in os.listdir(os.path.join(self.root, used)) if n.lower() == "myfont.dat"]
                self.assertEqual(len(held), 1, held)
                font = after[os.path.join(used, held[0])]
                self.assertEqual(font, before.get(os.path.join(used, held[0]), GLYPHS))
                # Nothing else appeared or changed but the used folder and its parents.
                changed = {k for k in set(before) | set(after) if before.get(k, 0) != after.get(k, 0)}
                self.assertTrue(all(used == k or used.startswith(k + "/") or k.startswith(used + "/")
                                    for k in changed), changed)
                if used.endswith("kalku3") and "kalku3" not in before:
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.root, used)).st_mode), 0o700)

    def test_a_folder_that_cannot_be_used_is_one_line_and_changes_nothing(self):
        blocked = os.path.join(self.root, "blocked")  # root's, not writable by others
        os.makedirs(os.path.join(blocked, "inner"))
        with open(os.path.join(self.root, "file"), "w") as f:
            f.write("x")
        lonely = os.path.join(self.root, "bin")  # a program without installed data
        os.makedirs(lonely)
        shutil.copy(KALKU3, lonely)
        env = {"HOME": self.home}
        # (what, arguments, the user, the program, the folder named, what the line says)
        cases = [
            ("under a file", ["--dir", f"{self.root}/file/sub"], None, KALKU3, f"{self.root}/file/sub",
             "Not a directory"),
            ("the given path is a file", ["--dir", f"{self.root}/file"], None, KALKU3, f"{self.root}/file",
             "is not a folder"),
            ("not allowed to make it", ["--dir", f"{blocked}/new"], "65534", KALKU3, f"{blocked}/new",
             "cannot create the folder"),
            ("not allowed to write in it", ["--dir", f"{blocked}/inner"], "65534", KALKU3, f"{blocked}/inner",
             "cannot write in the folder"),
            ("no installed glyph file", ["--dir", f"{self.root}/made"], None, os.path.join(lonely, "kalku3"),
             f"{self.root}/made", "install kalku3 again"),
            ("no home at all", [], "54321", KALKU3, "--dir FOLDER", "neither XDG_DATA_HOME nor HOME"),
        ]
        for what, args, user, program, folder, says in cases:
            with self.subTest(what):
                before = tree(self.root)
                r = start(args, self.cwd if user is None else "/", env if user is None else {}, user, program)
                self.assertEqual(r.returncode, FOLDER, r.stderr)
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertTrue(lines[0].startswith("kalku3: "), lines[0])
                self.assertIn(folder, lines[0])
                self.assertIn(says, lines[0])
                self.assertEqual(tree(self.root), before)


class CommandLine(unittest.TestCase):
    def test_wrong_command_lines_are_one_line_and_exit_2(self):
        for args, says in [(["--fullscreen"], "unknown option '--fullscreen'"),
                           (["--dir"], "--dir needs a FOLDER"),
                           (["--dir="], "--dir needs a FOLDER"),
                           (["class"], "unexpected argument 'class'"),
                           (["--dir", "/tmp", "-x"], "unknown option '-x'"),
                           (["--dir", "--integer"], "--dir needs a FOLDER, not '--integer'"),
                           (["--dir", "-x", "--full-screen"], "--dir needs a FOLDER, not '-x'")]:
            with self.subTest(args=args):
                r = start(args, "/")
                self.assertEqual(r.returncode, COMMAND_LINE)
                self.assertEqual(r.stderr.splitlines(), [f"kalku3: {says} (kalku3 --help lists the options)"])
                self.assertEqual(r.stdout, "")

    def test_help_names_the_options_the_rule_the_folder_now_and_the_exit_codes(self):
        with tempfile.TemporaryDirectory() as d:
            r = start(["--help"], "/", {"XDG_DATA_HOME": d})
            self.assertEqual(r.returncode, 0)
            for text in ["--dir FOLDER", "--full-screen", "--version", "$XDG_DATA_HOME/kalku3", "myfont.dat",
                         f"This start would use: {d}/kalku3", "255 ", "3 ", "kalku3.dat"]:
                self.assertIn(text, r.stdout)
            self.assertEqual(os.listdir(d), [])  # --help makes nothing

    def test_help_and_the_manual_page_say_the_same(self):
        help_text = start(["--help"], "/", {"XDG_DATA_HOME": "/nonexistent"}).stdout
        def sentence(text):  # the manual's sentences start with a capital and end with a stop
            return text[0].lower() + text[1:].rstrip(".")

        help_codes = [(code.strip(), sentence(text)) for code, text in
                      re.findall(r"^  ([0-9n+]+(?:, [0-9n+]+)*) +(.*)$", help_text.split("Exit codes:")[1], re.M)]
        man_codes = [(code, sentence(text)) for code, text in manual_entries("EXIT STATUS", ".TP")]
        self.assertEqual(man_codes, help_codes)
        help_rule = re.findall(r"^  (\d\.) (.*)$", help_text.split("The folder:")[1].split("A folder")[0], re.M)
        self.assertEqual(manual_entries("FILES", ".IP"), help_rule)
        help_options = re.findall(r"^  (--\S+(?: [A-Z]+)?)", help_text.split("Options:")[1].split("The folder")[0], re.M)
        man_options = [tag for tag, _ in manual_entries("OPTIONS", ".TP")]
        self.assertEqual(man_options, help_options)

    def test_version(self):
        r = start(["--version"], "/")
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.splitlines()
        self.assertRegex(lines[0], r"^kalku3 \d+\.\d+\.\d+ \(Kalkulonia 3 - Hanoi torony, v\.1999\.4\.22\)$")
        self.assertIn("License GPL-3.0-or-later", r.stdout)
        self.assertIn("X11", r.stdout)


if __name__ == "__main__":
    unittest.main()
