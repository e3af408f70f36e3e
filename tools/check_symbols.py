#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the program reaches the machine only through the platform, by the symbols
its object files use: python3 tools/check_symbols.py FILE...

Each FILE is an object file or a static library of the game's folders (the build's
libkalku3_game.a). A symbol of the virtual PC (namespace pc) that one of them refers to
means game code calls into the machine itself, through whatever header it came by, instead
of through the platform's functions. Prints each such reference and exits with 1 if there is
one; needs nm (binutils).
"""
import re
import subprocess
import sys

# A demangled name of the machine's: pc::..., or its vtable, type information or guard.
MACHINE = re.compile(r"^(?:(?:vtable|typeinfo|typeinfo name|VTT|guard variable) for )?pc::")


def machine_references(path):
    """[(object, symbol)] of the machine's symbols that `path` refers to."""
    out = subprocess.run(["nm", "-C", "-A", "--undefined-only", path], capture_output=True, text=True,
                         check=True).stdout
    found = []
    for line in out.splitlines():
        # "lib.a:member.o:                 U name" or "file.o:                 U name"
        where, _, rest = line.partition(": ")
        if not where:
            where, _, rest = line.rpartition(":")
        symbol = rest.strip()
        if symbol.startswith("U "):
            symbol = symbol[2:].strip()
        if MACHINE.match(symbol):
            found.append((where.rstrip(":"), symbol))
    return found


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[0])
        return 2
    found = []
    for path in sys.argv[1:]:
        found += machine_references(path)
    for where, symbol in found:
        print(f"{where}: refers to {symbol}: the program reaches the machine only through the platform")
    if found:
        print(f"{len(found)} reference(s) from the program's code into the machine")
        return 1
    print("the program's objects refer to no symbol of the machine:", ", ".join(sys.argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
