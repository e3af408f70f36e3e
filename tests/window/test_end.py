#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window host's ends, on private X servers. An end the pupil must read (a start-up
failure, a run-time error, a folder that cannot be used) keeps the PC's last screen in the
window, every pixel as the PC's own 8 x 16 font draws its lines, until a key or the close
request; the same lines still go to the terminal. The end of the session instead (the X
server gone, SIGHUP, SIGTERM) saves the list as a window close does.

usage: tests/window/test_end.py [unittest's options], with KALKU3_BUILD the build folder
Needs Xvfb, xdotool and ImageMagick (apt-get install xvfb xdotool imagemagick).
"""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from kalku3_test import harness  # the runner's helpers: the same game, the same list
from kalku3_test.paths import BUILD, KALKU3, SOURCE
from kalku3_test.xsession import XServer, TITLE_MENU, NAME_ENTRY, BOARD

TEXT_GREY = (170, 170, 170)  # colour 7 of the text mode


def rom_font():
    """The PC's own character generator: 256 glyphs of 16 row bytes."""
    with open(os.path.join(SOURCE, "src", "machine", "rom_font.inc"), encoding="ascii") as f:
        text = "".join(line.split("//")[0] for line in f if not line.lstrip().startswith("//"))
    data = bytes(int(v, 16) for v in re.findall(r"0x([0-9a-fA-F]{2})", text))
    assert len(data) == 4096, len(data)
    return data


def screen_of(lines, top, colour):
    """{(x, y): (r, g, b)} of a 640 x 480 picture with `lines` (text) written from its top
    left as the PC's font draws them, 80 characters a row from pixel row `top`, on black."""
    font = rom_font()
    picture = {(x, y): (0, 0, 0) for y in range(480) for x in range(640)}
    rows = []  # a line longer than the screen's 80 columns goes on in the next row
    for line in lines:
        data = line.encode("cp437")
        rows += [data[i:i + 80] for i in range(0, max(len(data), 1), 80)]
    for row, data in enumerate(rows):
        for col, byte in enumerate(data):
            for r in range(16):
                bits = font[16 * byte + r]
                for c in range(8):
                    if bits & (0x80 >> c):
                        picture[(8 * col + c, top + 16 * row + r)] = colour
    return picture


def glyph_file():
    with open(os.path.join(BUILD, "myfont.dat"), "rb") as f:
        return f.read()


class Start:
    """The window host in a folder of its own with `files`, on the X server `x`; what it
    writes to the terminal kept in files."""

    def __init__(self, x, files, args=()):
        self.x = x
        self.dir = tempfile.mkdtemp(prefix="kalku3-end-")
        for name, data in files.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        self.out = open(os.path.join(self.dir, "stdout"), "w+")
        self.err = open(os.path.join(self.dir, "stderr"), "w+")
        self.proc = subprocess.Popen([KALKU3, *args], cwd=self.dir, env=x.env, stdout=self.out, stderr=self.err)

    def written(self, stream):
        """What the program has written so far to "out" or "err", as lines."""
        f = self.out if stream == "out" else self.err
        f.seek(0)
        return f.read().splitlines()

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def send_close_request(display, window):
    """What a window manager's close button sends: WM_DELETE_WINDOW to the window."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
    d = x.XOpenDisplay(display.encode())
    assert d, "cannot open the display " + display
    try:
        event = ClientMessage(type=33, window=int(window), format=32)  # ClientMessage
        event.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        event.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        x.XSendEvent(d, int(window), 0, 0, ctypes.byref(event))
        x.XFlush(d)
    finally:
        x.XCloseDisplay(d)


class EndToBeRead(unittest.TestCase):
    def test_the_last_screen_stays_until_a_key_or_the_close_request(self):
        not_a_folder = tempfile.NamedTemporaryFile(prefix="kalku3-not-a-folder-")
        # (what, files, arguments, the stream of its lines, the pixel row the screen's text
        # starts at and its colour, how the pupil ends it, the exit code)
        cases = [
            ("a glyph file cut short: the start-up's line on the text screen",
             {"myfont.dat": glyph_file()[:100]}, [], "out", 40, TEXT_GREY, "Return", 0),
            # A list cut short no longer ends the window's start (kalku3.dat is the class
            # folder's view, rebuilt); the close request on a screen to be read is the same
            # request whatever the screen (the browser's test keeps the run-time error on the
            # graphics screen).
            ("a glyph file of 4095 bytes, closed: the start-up's line on the text screen",
             {"myfont.dat": glyph_file()[:4095]}, [], "out", 40, TEXT_GREY, "close", 0),
            ("a --dir that is a file: the host's line on the text screen",
             {}, ["--dir", not_a_folder.name], "err", 40, TEXT_GREY, "space", 3),
        ]
        with XServer() as x, not_a_folder:
            for what, files, args, stream, top, colour, ending, code in cases:
                with self.subTest(what):
                    start = Start(x, files, args)
                    try:
                        window = x.window_of(start.proc)
                        lines = start.written(stream)
                        self.assertEqual(len(lines), 1, lines)
                        bad = x.wait_for_picture(window, screen_of(lines, top, colour))
                        self.assertIsNone(bad and dict(list(bad.items())[:10]), "pixels that differ, with the line %r"
                                          % lines)
                        # It stays up (the program has ended and waits for the pupil) ...
                        with self.assertRaises(subprocess.TimeoutExpired):
                            start.proc.wait(timeout=1)
                        # ... until a key or the close request, with the program's exit code.
                        if ending == "close":
                            send_close_request(x.display, window)
                        else:
                            x.keys(window, ending, ends=True)
                        self.assertEqual(start.proc.wait(timeout=10), code)
                    finally:
                        start.close()

    def test_the_normal_end_and_ctrl_break_close_the_window_at_once(self):
        # The normal end writes the banner on the text screen too; Ctrl-Break is the pupil's
        # own order to end. Neither waits.
        with XServer() as x:
            for what, keys, code in (("Esc in the menu", ["Escape"], 0), ("Ctrl-Break", ["ctrl+Pause"], 255)):
                with self.subTest(what):
                    start = Start(x, {"myfont.dat": glyph_file()})
                    try:
                        window = x.window_of(start.proc)
                        self.assertIsNone(x.wait_for_picture(window, TITLE_MENU))
                        x.keys(window, *keys, ends=True)
                        self.assertEqual(start.proc.wait(timeout=10), code)
                    finally:
                        start.close()


SOLUTION = harness.solve(3).split()[1:]  # the keys of an optimal game


class EndOfTheSession(unittest.TestCase):
    def test_the_list_is_saved_when_the_session_ends(self):
        # A result entered, the game back at its menu: then the session ends.
        def server_gone(x, start):
            x.proc.kill()  # what a logout does to the program's X server
            x.proc.wait()

        for what, end in (("the X server ends", server_gone),
                          ("SIGHUP", lambda x, start: start.proc.send_signal(signal.SIGHUP)),
                          ("SIGTERM", lambda x, start: start.proc.send_signal(signal.SIGTERM))):
            with self.subTest(what), XServer() as x:
                start = Start(x, {"myfont.dat": glyph_file()})
                try:
                    window = x.window_of(start.proc)
                    self.assertIsNone(x.wait_for_picture(window, TITLE_MENU))
                    x.keys(window, "1")
                    self.assertIsNone(x.wait_for_picture(window, BOARD))
                    x.keys(window, *SOLUTION)
                    self.assertIsNone(x.wait_for_picture(window, NAME_ENTRY))
                    x.keys(window, "E", "v", "a", "Return")
                    self.assertIsNone(x.wait_for_picture(window, {(100, 120): (0, 81, 0)}))  # the list
                    x.keys(window, "space")
                    self.assertIsNone(x.wait_for_picture(window, TITLE_MENU))
                    end(x, start)
                    self.assertEqual(start.proc.wait(timeout=20), 0, start.written("err"))
                    if end is server_gone:
                        self.assertIn("the connection to the X server is lost", "\n".join(start.written("err")))
                    self.assertEqual(start.read("kalku3.dat")[:4], b"\x03Eva")
                    self.assertIn("   Kalkulonia 3 - Hanoi torony (v.1999.4.22)", start.written("out"))
                finally:
                    start.close()


def main():
    for tool in ("Xvfb", "xdotool", "import"):
        if shutil.which(tool) is None:
            sys.exit("%s is missing (apt-get install xvfb xdotool imagemagick)" % tool)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
