#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that every source file names its licence: python3 tools/check_spdx.py [--fix] [ROOT]

A source file (C, C++, JavaScript, Python, shell, CMake, makefiles, the page's HTML) carries
one line "SPDX-License-Identifier: EXPRESSION" among the comment lines that open it: right
after the file's opening comment, or right after a script's shebang when a Python
docstring follows. EXPRESSION is one of LICENCES. Folders whose names start with "build",
and .git and node_modules, are not looked at.
When ROOT holds packaging/copyright (the machine-readable copyright file), each file's line
must name the licence that file gives it, each licence it names must have its text there,
and each of its file patterns must match a file.
Prints each file without a good line and exits with 1 if there is one. --fix first adds
the project's line to each source file that has none, in that place (a file that opens
with no comment gets it as its first line).
"""
import fnmatch
import os
import re
import sys

# The project's own licence, and those of the files derived from the fonts (see
# packaging/copyright).
PROJECT_LICENCE = "GPL-3.0-or-later"
LICENCES = {PROJECT_LICENCE, "X11", "LicenseRef-Hershey"}

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".inc", ".js", ".mjs", ".py", ".sh", ".cmake", ".mk", ".html",
                   ".js.in")
SOURCE_NAMES = {"CMakeLists.txt", "Makefile"}
C_LIKE_SUFFIXES = (".c", ".cpp", ".h", ".inc", ".js", ".mjs", ".js.in")

COPYRIGHT_FILE = os.path.join("packaging", "copyright")

TAG = re.compile(r"^\s*(?://|#|<!--)\s*SPDX-License-Identifier:\s*(.*?)\s*(?:-->)?\s*$")
# The lines that may open a file before its first line of code.
HEAD = re.compile(r"^\s*($|//|#|<!--|<!DOCTYPE)")
DOCSTRING = re.compile(r"^\s*[rbuRBU]?(\"\"\"|''')")


def is_source(path):
    name = os.path.basename(path)
    if name in SOURCE_NAMES or name.endswith(SOURCE_SUFFIXES):
        return True
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"#!"
    except OSError:
        return False


def source_files(root):
    """Every source file under root, as paths relative to it, sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("build") and d not in (".git", "node_modules"))
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and is_source(path):
                found.append(os.path.relpath(path, root))
    return sorted(found)


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return f.read().split("\n")


def licence_of(path):
    """The expression of the file's licence line, or None."""
    for line in read_lines(path):
        if not HEAD.match(line):
            break
        m = TAG.match(line)
        if m:
            return m.group(1)
    return None


def problem(path):
    """What is wrong with the file's licence line, or None."""
    licence = licence_of(path)
    if licence is None:
        return "no SPDX-License-Identifier line among the comments that open it"
    return None if licence in LICENCES else "unknown licence %r" % licence


def copyright_paragraphs(path):
    """The fields of each paragraph of a machine-readable copyright file: [{field: value}]."""
    paragraphs, fields, name = [], {}, None
    for line in read_lines(path) + [""]:
        if not line.strip():
            if fields:
                paragraphs.append(fields)
            fields, name = {}, None
        elif line[0] in " \t" and name is not None:
            fields[name] += "\n" + line.strip()
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return paragraphs


def copyright_problems(root, files):
    """What the copyright file and the files' licence lines disagree on."""
    paragraphs = copyright_paragraphs(os.path.join(root, COPYRIGHT_FILE))
    by_files = [(p["Files"].split(), p["License"].split("\n")[0]) for p in paragraphs if "Files" in p]
    texts = {p["License"].split("\n")[0] for p in paragraphs if "Files" not in p and "License" in p}
    every_file = all_files(root)
    out = []
    for patterns, licence in by_files:
        if licence not in texts:
            out.append("%s: no text of the licence %s" % (COPYRIGHT_FILE, licence))
        for pattern in patterns:
            if pattern != "*" and not any(fnmatch.fnmatchcase(f, pattern) for f in every_file):
                out.append("%s: no file matches %s" % (COPYRIGHT_FILE, pattern))
    for relative in files:
        given = None
        for patterns, licence in by_files:  # the last paragraph that matches holds
            if any(fnmatch.fnmatchcase(relative, p) for p in patterns):
                given = licence
        have = licence_of(os.path.join(root, relative))
        if have is not None and have != given:
            out.append("%s: its line says %s, %s says %s" % (relative, have, COPYRIGHT_FILE, given))
    return out


def all_files(root):
    """Every file under root, as paths relative to it (with the same folders left out)."""
    found = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith("build") and d not in (".git", "node_modules")]
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return found


def licence_line(path):
    """The project's licence line in the comment syntax of the file's language."""
    if path.endswith(".html"):
        return "<!-- SPDX-License-Identifier: %s -->" % PROJECT_LICENCE
    if path.endswith(C_LIKE_SUFFIXES):
        return "// SPDX-License-Identifier: %s" % PROJECT_LICENCE
    return "# SPDX-License-Identifier: %s" % PROJECT_LICENCE


def add_licence_line(path):
    """Puts the project's licence line after the file's opening comment (see above)."""
    lines = read_lines(path)
    line = licence_line(path)
    at = 1 if lines[0].startswith(("#!", "<!DOCTYPE")) else 0
    if not DOCSTRING.match(lines[at]):
        marker = line.split(" ", 1)[0]
        while at < len(lines) and lines[at].startswith(marker):
            at += 1
    lines.insert(at, line)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(lines))


def main(argv):
    fix = "--fix" in argv[1:]
    args = [a for a in argv[1:] if a != "--fix"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    files = source_files(root)
    if not files:
        print("no source files under %s" % root)
        return 1
    failures = 0
    for relative in files:
        path = os.path.join(root, relative)
        if fix and problem(path):
            add_licence_line(path)
        why = problem(path)
        if why:
            print("%s: %s" % (relative, why))
            failures += 1
    if os.path.exists(os.path.join(root, COPYRIGHT_FILE)):
        for line in copyright_problems(root, files):
            print(line)
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
