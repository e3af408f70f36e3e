#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the two Windows hand-outs from a built kalku3.exe, into OUT:

    kalku3-VERSION-windows.zip        the portable folder kalku3\\ (the exe, myfont.dat,
                                      OLVASSEL.txt, README.txt) to unpack onto a stick or a share
    kalku3-VERSION-windows-setup.exe  the per-user installer, made by NSIS's makensis

    make_windows_package.py --exe EXE --font MYFONT.DAT --version X.Y.Z --out OUT [zip] [installer]

The teachers' notes come from packaging/windows/ with the version filled in, Windows line
ends and a byte order mark (so that every Notepad reads their accents as UTF-8). The zip is
reproducible: its entries are in a fixed order with the time SOURCE_DATE_EPOCH gives (else
the exe's), so the same inputs give the same bytes."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGING = os.path.join(SOURCE, "packaging", "windows")
TEXTS = ("OLVASSEL.txt", "README.txt")
FOLDER = "kalku3"


def fail(message):
    print(f"make_windows_package: {message}", file=sys.stderr)
    sys.exit(1)


def windows_text(name, version):
    """The note `name` as it is shipped: UTF-8 with a byte order mark and CR LF line ends."""
    with open(os.path.join(PACKAGING, name), encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def zip_time(exe):
    """The entries' time, as a zip stores it (local time of day in two-second steps, from 1980)."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    seconds = int(epoch) if epoch and epoch.isdigit() else int(os.stat(exe).st_mtime)
    stamp = time.gmtime(max(seconds, 315532800))  # 1980-01-01, the earliest a zip holds
    return stamp[:6]


def write_zip(path, members, stamp):
    """members: (name inside the folder, bytes) in their order; written to a temporary name
    first, so that a failed build never leaves half a zip under the real one."""
    partial = path + ".part"
    with zipfile.ZipFile(partial, "w") as z:
        folder = zipfile.ZipInfo(FOLDER + "/", stamp)
        folder.create_system = 0
        folder.external_attr = 0x10  # the MS-DOS directory attribute
        z.writestr(folder, b"")
        for name, data in members:
            info = zipfile.ZipInfo(f"{FOLDER}/{name}", stamp)
            info.create_system = 0
            info.external_attr = 0x20  # archive, as a file copied under Windows has
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
    os.replace(partial, path)


def write_installer(path, exe, font, texts_dir, version):
    makensis = shutil.which("makensis")
    if makensis is None:
        fail("makensis is missing (apt-get install nsis)")
    partial = path + ".part"
    command = [makensis, "-V2", "-WX", "-INPUTCHARSET", "UTF8", f"-DVERSION={version}",
               f"-DEXE={os.path.abspath(exe)}", f"-DFONT={os.path.abspath(font)}",
               f"-DTEXTS={os.path.abspath(texts_dir)}", f"-DOUTFILE={os.path.abspath(partial)}",
               os.path.join(PACKAGING, "kalku3.nsi")]
    if subprocess.run(command).returncode != 0:
        if os.path.exists(partial):
            os.remove(partial)
        fail("makensis failed")
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("what", nargs="*", help="zip, installer or both (the default)")
    args = parser.parse_args()
    args.what = args.what or ["zip", "installer"]
    if not set(args.what) <= {"zip", "installer"}:
        parser.error("what to build is zip, installer or both")
    if not re.fullmatch(r"\d+\.\d+\.\d+", args.version):
        fail(f"the version must be X.Y.Z, not {args.version!r}")
    exe, font = read(args.exe), read(args.font)
    if exe[:2] != b"MZ":
        fail(f"{args.exe} is not a Windows program")
    if len(font) != 4096:
        fail(f"{args.font} is not the 4096-byte glyph file")

    os.makedirs(args.out, exist_ok=True)
    texts_dir = os.path.join(args.out, "windows-texts")
    os.makedirs(texts_dir, exist_ok=True)
    texts = [(name, windows_text(name, args.version)) for name in TEXTS]
    for name, data in texts:
        with open(os.path.join(texts_dir, name), "wb") as f:
            f.write(data)

    base = os.path.join(args.out, f"kalku3-{args.version}-windows")
    if "zip" in args.what:
        write_zip(base + ".zip", [("kalku3.exe", exe), ("myfont.dat", font)] + texts, zip_time(args.exe))
        print(base + ".zip")
    if "installer" in args.what:
        write_installer(base + "-setup.exe", args.exe, args.font, texts_dir, args.version)
        print(base + "-setup.exe")


if __name__ == "__main__":
    main()
