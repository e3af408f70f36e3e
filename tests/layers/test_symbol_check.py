# SPDX-License-Identifier: GPL-3.0-or-later
"""The symbol check of the layers (tools/check_symbols.py) refuses a game file that calls into
the machine and passes one that goes through the platform: each fixture beside this file is
compiled here with the build's compiler and checked."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(HERE, "..", ".."))
CXX = os.environ.get("KALKU3_CXX", "c++")
CHECK = os.path.join(SOURCE, "tools", "check_symbols.py")


def compiled(fixture, directory):
    obj = os.path.join(directory, fixture + ".o")
    subprocess.run([CXX, "-std=c++20", "-c", "-I", os.path.join(SOURCE, "src"), os.path.join(HERE, fixture),
                    "-o", obj], check=True)
    return obj


class SymbolCheck(unittest.TestCase):
    def test_fixtures(self):
        cases = [
            ("game_calls_machine.cpp", 1, "refers to pc::StartProgram()"),
            ("game_uses_platform.cpp", 0, "refer to no symbol of the machine"),
        ]
        with tempfile.TemporaryDirectory() as d:
            for fixture, code, says in cases:
                with self.subTest(fixture=fixture):
                    p = subprocess.run([sys.executable, CHECK, compiled(fixture, d)], capture_output=True, text=True)
                    self.assertEqual(p.returncode, code, p.stdout + p.stderr)
                    self.assertIn(says, p.stdout)


if __name__ == "__main__":
    unittest.main()
