# SPDX-License-Identifier: GPL-3.0-or-later
"""The layer checks refuse a game file that reaches the machine and pass one that goes through
the platform: the symbol check (tools/check_symbols.py) on each fixture beside this file,
compiled here with the build's compiler and optimised, and the source check
(tools/check_includes.py) on a tree that holds the fixture among the game's files."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(HERE, "..", ".."))
CXX = os.environ.get("KALKU3_CXX", "c++")
TOOLS = os.path.join(SOURCE, "tools")


def compiled(fixture, directory):
    obj = os.path.join(directory, fixture + ".o")
    subprocess.run([CXX, "-std=c++20", "-O2", "-c", "-I", os.path.join(SOURCE, "src"), os.path.join(HERE, fixture),
                    "-o", obj], check=True)
    return obj


def source_check(fixture, directory):
    """tools/check_includes.py on a tree of src/ with the fixture as a file of the game's shell."""
    tree = os.path.join(directory, fixture + "-src")
    os.makedirs(os.path.join(tree, "shell"))
    with open(os.path.join(HERE, fixture), "rb") as src, open(os.path.join(tree, "shell", fixture), "wb") as dst:
        dst.write(src.read())
    return subprocess.run([sys.executable, os.path.join(TOOLS, "check_includes.py"), tree], capture_output=True,
                          text=True)


class LayerChecks(unittest.TestCase):
    def test_fixtures(self):
        # (fixture, the symbol check's exit code and words, the source check's exit code and words)
        cases = [
            ("game_calls_machine.cpp", 1, "refers to pc::StartProgram()", 1, "names the machine (pc::)"),
            ("game_names_machine_in_dead_code.cpp", 0, "refer to no symbol of the machine", 1,
             "#include \"machine/machine.h\": shell/ reaches the machine only through the platform layer"),
            ("game_uses_platform.cpp", 0, "refer to no symbol of the machine", 0, "includes run downward"),
        ]
        with tempfile.TemporaryDirectory() as d:
            for fixture, symbol_code, symbol_says, source_code, source_says in cases:
                with self.subTest(fixture=fixture):
                    p = subprocess.run([sys.executable, os.path.join(TOOLS, "check_symbols.py"), compiled(fixture, d)],
                                       capture_output=True, text=True)
                    self.assertEqual(p.returncode, symbol_code, p.stdout + p.stderr)
                    self.assertIn(symbol_says, p.stdout)
                    p = source_check(fixture, d)
                    self.assertEqual(p.returncode, source_code, p.stdout + p.stderr)
                    self.assertIn(source_says, p.stdout)

    def test_platform_headers_bring_no_pc(self):
        # A platform header that includes the machine's own header would hand every game file
        # the PC by name.
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "platform"))
            with open(os.path.join(d, "platform", "leaky.h"), "w") as f:
                f.write('#pragma once\n#include "machine/registers.h"\n#include "machine/machine.h"\n')
            with open(os.path.join(d, "platform", "fine.cpp"), "w") as f:
                f.write('#include "machine/machine.h"\n')
            p = subprocess.run([sys.executable, os.path.join(TOOLS, "check_includes.py"), d], capture_output=True,
                               text=True)
            self.assertEqual(p.returncode, 1, p.stdout)
            self.assertIn("platform/leaky.h:3", p.stdout)
            self.assertNotIn("leaky.h:2", p.stdout)
            self.assertNotIn("fine.cpp", p.stdout)


if __name__ == "__main__":
    unittest.main()
