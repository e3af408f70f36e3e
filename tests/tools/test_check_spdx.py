# SPDX-License-Identifier: GPL-3.0-or-later
"""tools/check_spdx.py on small trees: what it takes, what it rejects, and where --fix puts
the line in each kind of file."""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "tools", "check_spdx.py")
GPL = "SPDX-License-Identifier: GPL-3.0-or-later"


class CheckSpdxTest(unittest.TestCase):
    def run_check(self, files, *options):
        """Writes files ({relative path: text}) into a fresh tree, runs the check on it and
        returns its exit code, its output and the files' texts afterwards."""
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            r = subprocess.run([sys.executable, CHECK, *options, root], capture_output=True, text=True)
            after = {}
            for relative in files:
                with open(os.path.join(root, relative), encoding="utf-8") as f:
                    after[relative] = f.read()
            return r.returncode, r.stdout, after

    def test_a_file_without_a_good_line_fails_the_check(self):
        good = {"src/a.cpp": "// A.\n// " + GPL + "\nint a;\n"}
        cases = {
            "no line": "// B.\nint b;\n",
            "unknown licence": "// B.\n// SPDX-License-Identifier: WTFPL\nint b;\n",
            "after the first line of code": "// B.\nint b;\n// " + GPL + "\n",
        }
        self.assertEqual(self.run_check(good)[0], 0)
        for what, text in cases.items():
            for name in ("src/b.cpp", "src/b.c"):
                with self.subTest(what, file=name):
                    code, out, _ = self.run_check({**good, name: text})
                    self.assertEqual(code, 1)
                    self.assertIn(name, out)
                    self.assertNotIn("src/a.cpp", out)

    def test_the_lines_agree_with_the_copyright_file(self):
        copyright = ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
                     "Files: *\nCopyright: us\nLicense: GPL-3.0-or-later\n\n"
                     "Files: src/font.inc\nCopyright: them\nLicense: X11\n\n"
                     "License: GPL-3.0-or-later\n text\n\nLicense: X11\n text\n")
        tree = {"packaging/copyright": copyright, "src/a.cpp": "// A.\n// " + GPL + "\n",
                "src/font.inc": "// Font.\n// SPDX-License-Identifier: X11\n"}
        self.assertEqual(self.run_check(tree)[:2], (0, ""))
        cases = {
            "a file whose line is not its licence there": (
                {"src/font.inc": "// Font.\n// " + GPL + "\n"}, "src/font.inc: its line says GPL-3.0-or-later"),
            "a licence without its text": (
                {"packaging/copyright": copyright.replace("License: X11\n text\n", "")}, "no text of the licence X11"),
            "a pattern that matches no file": (
                {"packaging/copyright": copyright.replace("src/font.inc", "src/gone.inc", 1),
                 "src/font.inc": "// Font.\n// " + GPL + "\n"}, "no file matches src/gone.inc"),
        }
        for what, (change, says) in cases.items():
            with self.subTest(what):
                code, out, _ = self.run_check({**tree, **change})
                self.assertEqual(code, 1)
                self.assertIn(says, out)

    def test_build_folders_and_non_sources_are_not_looked_at(self):
        code, out, _ = self.run_check({"build-x/gen.cpp": "int x;\n", "data/notes.txt": "x\n",
                                       "src/a.h": "// A.\n// " + GPL + "\n"})
        self.assertEqual((code, out), (0, ""))

    def test_fix_puts_the_line_after_the_opening_comment(self):
        files = {
            "a.cpp": "// What a is for,\n// in two lines.\n#include <a>\n",
            "run.sh": "#!/bin/sh\n# What it does.\nset -eu\n",
            "tool.py": '#!/usr/bin/env python3\n"""What the tool does."""\nimport os\n',
            "mod.py": '"""What the module is."""\nimport os\n',
            "CMakeLists.txt": "project(x)\n",
            "index.html": "<!DOCTYPE html>\n<html>\n",
        }
        want = {
            "a.cpp": "// What a is for,\n// in two lines.\n// " + GPL + "\n#include <a>\n",
            "run.sh": "#!/bin/sh\n# What it does.\n# " + GPL + "\nset -eu\n",
            "tool.py": '#!/usr/bin/env python3\n# ' + GPL + '\n"""What the tool does."""\nimport os\n',
            "mod.py": '# ' + GPL + '\n"""What the module is."""\nimport os\n',
            "CMakeLists.txt": "# " + GPL + "\nproject(x)\n",
            "index.html": "<!DOCTYPE html>\n<!-- " + GPL + " -->\n<html>\n",
        }
        code, out, after = self.run_check(files, "--fix")
        self.assertEqual((code, out), (0, ""))
        self.assertEqual(after, want)


if __name__ == "__main__":
    unittest.main()
