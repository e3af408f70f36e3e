#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes data/kalku3.compose: the X compose table the window host gives the X input method,
cut down from the system's UTF-8 table to the sequences that type a character the program
can take (one with a byte in CWI-2, its code page). Parsing the whole table (some 5,000
sequences) is most of what starting the input method costs, at every start, for characters
the name entry would drop anyway.

usage: tools/make_compose.py [SYSTEM_COMPOSE] > data/kalku3.compose
SYSTEM_COMPOSE defaults to /usr/share/X11/locale/en_US.UTF-8/Compose (Debian's libx11-data).
"""
import re
import sys

# CWI-2: code page 437 with these Hungarian letters in place of the ones they displace.
HUNGARIAN = {0x8D: "Í", 0x8F: "Á", 0x93: "ő", 0x95: "Ó", 0x96: "ű", 0x97: "Ú", 0x98: "Ű", 0xA7: "Ő"}


def cwi2_characters():
    chars = set()
    for byte in range(0x20, 0x100):
        if byte == 0x7F:
            continue
        chars.add(HUNGARIAN.get(byte, bytes([byte]).decode("cp437")))
    return chars


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/X11/locale/en_US.UTF-8/Compose"
    wanted = cwi2_characters()
    line_re = re.compile(r'^\s*(<[^:]*>)\s*:\s*"((?:[^"\\]|\\.)*)"')
    kept = 0
    out = ["# kalku3's compose table, made by tools/make_compose.py from " + path + ":",
           "# the sequences whose result the program can take (a character of CWI-2).",
           "# The sequences are libX11's (X.Org Foundation, MIT licence: see libx11-data's copyright)."]
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = line_re.match(line)
            if not m:
                continue
            result = m.group(2).encode("latin-1", "backslashreplace").decode("unicode_escape") \
                if "\\" in m.group(2) else m.group(2)
            if len(result) == 1 and result in wanted:
                out.append(line.rstrip("\n"))
                kept += 1
    sys.stdout.write("\n".join(out) + "\n")
    print("make_compose: %d sequences kept" % kept, file=sys.stderr)


if __name__ == "__main__":
    main()
