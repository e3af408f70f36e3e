#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the game's every variable is in the program's one list:
python3 tools/check_variables.py LIBRARY [PROGRAM_CPP]

LIBRARY is the game's static library (libkalku3_game.a); PROGRAM_CPP the file that holds the
list, PROGRAM_VARIABLES in src/shell/program.cpp, from which ClearVariables is made. Every
variable the library's objects define (what nm shows in their data and zeroed sections,
anonymous ones and statics inside functions included) must be named in the list, or the
program's start would leave it as a previous run in the same process left it.
"""
import os
import re
import subprocess
import sys

DATA_TYPES = set("bBdDgGsSvV")
NOT_VARIABLES = ("guard variable for ", "typeinfo ", "vtable for ", "VTT for ", "construction vtable")


def listed(program_cpp):
    text = open(program_cpp, encoding="utf-8").read()
    body = text[text.index("#define PROGRAM_VARIABLES(X)"):]
    lines = []
    for line in body.splitlines():
        lines.append(line)
        if not line.rstrip().endswith("\\"):
            break
    return set(re.findall(r"\bX\((\w+)\)", "\n".join(lines)))


def defined(library):
    out = subprocess.run(["nm", "-C", library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) != 3 or parts[1] not in DATA_TYPES:
            continue
        name = parts[2]
        if name.startswith(NOT_VARIABLES) or name.startswith(("std::", "__", ".", "DW.ref.")):
            continue
        names.add(name)
    return names


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    program_cpp = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "src", "shell", "program.cpp")
    in_list = listed(program_cpp)
    missing = sorted(n for n in defined(sys.argv[1]) if n not in in_list)
    for name in missing:
        print(f"{name}: a variable of the game that PROGRAM_VARIABLES does not list, so ClearVariables leaves it")
    if missing:
        return 1
    print(f"every variable of the game is in the list ({len(in_list)} names)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
