#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that includes run downward only: python3 tools/check_includes.py [SRC]

The layers of src/, from the top down. A file may include its own folder and the folders
below its own, with two narrower rules:
  - The machine (the virtual PC) is reached only by the platform layer; the game's folders
    reach it through the platform's functions. The platform's headers bring in no header of
    the machine that declares a PC (only machine/registers.h and machine/text.h), and a
    file of the game's folders names nothing of the machine's namespace (pc::, namespace
    pc) even where the optimiser would drop it: comments and strings aside, its text holds
    no such name.
  - A host includes its own folder and, of the rest, only the host contract
    (machine/host.h) with its key names (machine/keys.h) and text conversion
    (machine/text.h); it makes the PC and runs the program through the contract
    (pc::Machine). The pieces
    that several hosts share (hosts/picture: placing and scaling the picture; hosts/touch:
    taps on the picture as keys, what it shows in words) keep to the same rule themselves.
    A host may include the files room too.
  - The files room (files/: the host system's files beneath the DOS, the class folder, the
    game log) stands beside the hosts: it includes its own folder, the machine and the
    messages only.
  - The messages (messages/: what the hosts and the files room say to a teacher or a pupil,
    in the reader's language) include nothing of the program; only the hosts and the files
    room include them (the game's own texts are the game's).
A folder that is not in the list is an error too, so a new one gets its place here.
Prints each include that breaks a rule and exits with 1 if there is one.
"""
import os
import re
import sys

# Top first.
LAYERS = ["hosts", "files", "messages", "shell", "puzzle", "scores", "screens", "hooks", "platform", "machine"]
# Folders that may include the machine.
MACHINE_USERS = {"files", "platform", "machine"}
# What the platform's headers, which the game includes, may bring in of the machine.
PLATFORM_HEADER_MACHINE = {"machine/registers.h", "machine/text.h"}
# The game's folders: they never name the machine.
GAME = {"shell", "puzzle", "scores", "screens", "hooks"}
NAMES_MACHINE = re.compile(r"\bpc\s*::|\bnamespace\s+pc\b")
# Comments, and string and character literals, in C++ text.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# What a host may include beyond its own folder.
HOST_CONTRACT = {"machine/host.h", "machine/keys.h", "machine/text.h"}
# The pieces several hosts share, which themselves include only the contract.
SHARED_HOST_FOLDERS = {"hosts/ends", "hosts/picture", "hosts/touch"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(relative):
    """The folder that decides a file's layer: hosts/NAME for a host, else the top folder."""
    parts = relative.split("/")
    if parts[0] == "hosts" and len(parts) > 2:
        return "hosts/" + parts[1]
    return parts[0]


def layer_of(folder):
    return folder.split("/")[0]


def problem(file_folder, target, header=False):
    """Why including `target` from a file in `file_folder` (a header when `header`) breaks a
    rule, or None."""
    target_folder = folder_of(target)
    if target_folder == file_folder:
        return None
    mine, theirs = layer_of(file_folder), layer_of(target_folder)
    if theirs not in LAYERS:
        return f"{target_folder}/ has no place in the layer order"
    if mine == "files" and theirs not in ("machine", "messages"):
        return "files/ includes only its own folder, the machine and messages/"
    if mine == "messages":
        return "messages/ includes only its own folder"
    if theirs == "messages" and mine not in ("hosts", "files"):
        return "only the hosts and files/ speak the messages: the game's texts are its own"
    if mine == "hosts":
        if target in HOST_CONTRACT or target_folder in SHARED_HOST_FOLDERS or theirs in ("files", "messages"):
            return None
        return "a host includes only its own folder, " + ", ".join(sorted(SHARED_HOST_FOLDERS)) + ", files/, messages/ and " + ", ".join(
            sorted(HOST_CONTRACT))
    if LAYERS.index(theirs) <= LAYERS.index(mine):
        return f"{theirs}/ is above {mine}/: includes run downward only"
    if theirs == "machine" and mine not in MACHINE_USERS:
        return f"{mine}/ reaches the machine only through the platform layer"
    if theirs == "machine" and mine == "platform" and header and target not in PLATFORM_HEADER_MACHINE:
        return ("a platform header brings the game no header of the machine but " +
                ", ".join(sorted(PLATFORM_HEADER_MACHINE)) + " (its .cpp files include the rest)")
    return None


def machine_names(text):
    """[(line, name)] where a game file's code (comments and strings aside) names the machine."""
    code = NOT_CODE.sub(lambda m: "\n" * m.group(0).count("\n") if m.group(0)[0] == "/" else '""', text)
    return [(code.count("\n", 0, m.start()) + 1, m.group(0)) for m in NAMES_MACHINE.finditer(code)]


def check(src):
    failures = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            file_folder = folder_of(relative)
            if layer_of(file_folder) not in LAYERS:
                failures.append(f"{relative}: {layer_of(file_folder)}/ has no place in the layer order")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for number, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # a file beside this one (generated tables, the web stand-ins)
                why = problem(file_folder, m.group(1), header=name.endswith(".h"))
                if why:
                    failures.append(f"{relative}:{number}: #include \"{m.group(1)}\": {why}")
            if file_folder in GAME:
                for number, named in machine_names(text):
                    failures.append(f"{relative}:{number}: names the machine ({named}): the game reaches it "
                                    "only through the platform's functions")
    return failures


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    failures = check(src)
    for f in failures:
        print(f)
    if failures:
        print(f"{len(failures)} include(s) against the layer order: {' > '.join(LAYERS)}")
        return 1
    print("includes run downward:", " > ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
