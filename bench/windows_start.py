#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Start to the title menu: kalku3.exe under Wine beside the Linux window, in the same run.

usage: bench/windows_start.py KALKU3_EXE KALKU3 [--rounds N] [--prefix WINEPREFIX]

On one private Xvfb (1024 x 768), each program is started in a folder of its own with the
glyph file, after a warm-up start of each (Wine's server and the disk cache warm), then in
turns, N rounds. A start is timed from the exec to the first screen image that shows the
title menu's button colour, read from the X server with XGetImage every few milliseconds;
the program is then killed. Prints the median, min and max of each, in milliseconds.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "windows"))
import wine  # noqa: E402
from kalku3_test.xsession import XServer  # noqa: E402

GLYPHS = os.path.join(SOURCE, "data", "myfont.dat")
BUTTON = bytes([32, 69, 93])  # colour 8, the menu's buttons, as the X server keeps it (B, G, R)


class Screen:
    """The root window's pixels through Xlib."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open " + display)
        self.root = self.x.XDefaultRootWindow(self.d)

    def shows_menu(self, w, h):
        image = self.x.XGetImage(self.d, self.root, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return False
        # XImage: width, height, xoffset, format, then the data pointer (after 4 ints).
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p)).contents.value
        found = ctypes.string_at(data, w * h * 4).find(BUTTON) >= 0
        ctypes.CDLL(None).free(ctypes.c_void_p(data))
        ctypes.CDLL(None).free(ctypes.c_void_p(image))
        return found


def start_ms(x, screen, command, env, folder):
    t0 = time.monotonic()
    p = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        while not screen.shows_menu(1024, 768):
            if p.poll() is not None:
                raise RuntimeError(f"{command[0]} ended with {p.returncode} before the title menu")
            if time.monotonic() - t0 > 60:
                raise RuntimeError(f"{command[0]}: no title menu within 60 s")
            time.sleep(0.002)
        return (time.monotonic() - t0) * 1000
    finally:
        p.kill()
        p.wait()
        # The screen is black again before the next start (no window manager keeps it).
        while screen.shows_menu(1024, 768):
            time.sleep(0.01)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("exe")
    ap.add_argument("linux")
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--prefix", help="the Wine prefix (default: a fresh one, made first, in a temporary folder)")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kalku3-winstart-")
    prefix = args.prefix or os.path.join(work, "prefix")
    why = wine.why_wine_cannot_run(prefix)
    if why:
        print("windows_start.py:", why, file=sys.stderr)
        return 1
    x = XServer(size="1024x768")
    try:
        screen = Screen(x.display)
        stick = wine.portable_folder(os.path.join(work, "stick"), args.exe, GLYPHS)
        linux_dir = os.path.join(work, "linux")
        os.makedirs(linux_dir)
        shutil.copy(GLYPHS, linux_dir)
        runs = {
            "Windows (Wine)": ([wine.wine_binary(), os.path.join(stick, "kalku3.exe")], wine.prefix_env(prefix, x.env), stick),
            "Linux window": ([os.path.abspath(args.linux)], x.env, linux_dir),
        }
        times = {name: [] for name in runs}
        for name, (command, env, folder) in runs.items():
            start_ms(x, screen, command, env, folder)  # warm-up
        for _ in range(args.rounds):
            for name, (command, env, folder) in runs.items():
                times[name].append(start_ms(x, screen, command, env, folder))
        print(f"start to the title menu, {args.rounds} interleaved starts each after a warm-up (ms):")
        for name, t in times.items():
            print(f"  {name:16s} median {statistics.median(t):7.1f}   min {min(t):7.1f}   max {max(t):7.1f}")
    finally:
        x.close()
        wine.stop_wineserver(prefix)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
