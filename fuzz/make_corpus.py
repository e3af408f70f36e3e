#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/ (the committed ones come
from here; run it again after changing an input format). Each seed walks one of the paths
a target is there for, so the fuzzer starts from inputs that reach deep."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
GLYPHS = open(os.path.join(HERE, "..", "data", "myfont.dat"), "rb").read()


def record(name, moves, seconds, length=None):
    raw = name.encode("cp437")
    return bytes([len(raw) if length is None else length]) + (raw + bytes(20))[:20] + struct.pack("<hH", moves, seconds)


DEFAULT = record("ismeretlen", 999, 999) * 10


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# ---- score_file: [flags][moves][seconds] + the file -------------------------------------
def score(flags, moves, seconds, file=b""):
    return bytes([flags]) + struct.pack("<hH", moves, seconds) + file


write("score_file", "default_list", score(0, 31, 40, DEFAULT))
write("score_file", "no_file", score(1, 20, 5))
write("score_file", "short_file", score(0, 31, 40, DEFAULT[:249]))
write("score_file", "damaged_length_longer_file",
      score(0, -5, 65535, record("ABCDEFGHIJKLMNOPQRST", 5, 6, length=200) + DEFAULT[25:] + b"X"))
write("score_file", "ranked_list", score(0, 45, 3, b"".join(record("P%d" % k, 40 + k, 10 * k) for k in range(10))))


# ---- glyph_file: [x][y][flags][n][text] + the file --------------------------------------
def glyph(x, y, colour, text, file=b"", missing=False):
    return struct.pack("<hhB", x, y, colour << 4 | missing) + bytes([len(text)]) + text + file


write("glyph_file", "shipped_font", glyph(16, 26, 14, "   Hanoi torony".encode("cp437"), GLYPHS))
write("glyph_file", "off_screen", glyph(-5, 470, 11, bytes([0xDB, 0x93, 0x96, 0x8F, 0x8D, 0x20, 0xFE]), GLYPHS))
write("glyph_file", "missing_file", glyph(0, 0, 15, b"x", missing=True))
write("glyph_file", "short_file", glyph(0, 0, 15, b"x", GLYPHS[:4095]))
write("glyph_file", "colour_zero_random_glyphs", glyph(600, -3, 0, bytes(range(0, 256, 7)), bytes(range(256)) * 16))

# ---- script: key scripts -------------------------------------------------------------------
write("script", "game", b"wait 500\npress 1\nwait 200\npress Up Right Right Down\nshot a.png\n"
      b"down Right # held\nwait 1500\nup Right\nquit\nwait 50\n")
write("script", "typing", "cpu 3000000\ntype Kiss Éva őű ÁÍ ~ ░\npress Backspace Enter\nbreak\n".encode("utf-8"))
write("script", "keys", b"press Esc Enter Space Backspace Tab Minus Equals LShift RShift LCtrl RCtrl LAlt RAlt\n"
      b"press CapsLock NumLock F1 F10 F11 F12 Up Down Left Right Home End PgUp PgDn Insert Delete\n"
      b"press Kp0 Kp9 KpEnter KpPlus KpMinus Pause a Z 0 9\r\n")
write("script", "errors", b"wait 10\nfly away\n")
write("script", "late_cpu", b"# comment\n\nwait 5\ncpu 1000\n")

# ---- cp437: any bytes --------------------------------------------------------------------
write("cp437", "hungarian_utf8", "Húzások száma: Idő, ű, Á, Í, Ő ■ ░▒▓ ∞".encode("utf-8"))
write("cp437", "all_bytes", bytes(range(256)))
write("cp437", "malformed", b"\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xf8\xa1\xa1\xa1\xa1\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80")

# ---- program: [setup] + [delay, key, flags] records ----------------------------------------
WAIT20 = 0x80  # the delay in 20 ms steps


def ev(delay_ms, key=0, flags=0):
    if delay_ms > 255:
        return bytes([delay_ms // 20, key, flags | WAIT20])
    return bytes([delay_ms, key, flags])


TAP, DOWN, UP = 0, 1, 2
EXT = 4
CLOSE, PAUSE, SOLVE, TYPEMATIC = 0x10, 0x11, 0x12, 0x13
ESC, ONE, TWO, ENTER, SPACE, CTRL, ALT, A, N, BACKSPACE = 0x01, 0x02, 0x03, 0x1C, 0x39, 0x1D, 0x38, 0x1E, 0x31, 0x0E
UPKEY = 0x48


def program(setup, *events):
    return bytes([setup]) + b"".join(events)


name = [ev(130, A), ev(130, N), ev(130, N), ev(130, BACKSPACE), ev(130, N), ev(130, ENTER)]
write("program", "game_name_list", program(0, ev(500), ev(0, ONE), ev(300, 0, SOLVE), ev(2500), *name,
                                           ev(400, SPACE), ev(400, ESC)))
write("program", "list_alt_keys_escapes", program(1 << 2, ev(500, TWO), ev(300, SPACE), ev(300, ALT, DOWN),
                                                  ev(60, N), ev(120, ALT, UP), ev(400, ESC), ev(400, ESC)))
write("program", "break_in_game", program(0, ev(500, ONE), ev(300, UPKEY, EXT), ev(200, CTRL, DOWN),
                                          ev(60, 0, PAUSE), ev(100, CTRL, UP), ev(300)))
write("program", "pause_and_close", program(2 << 2 | 1, ev(500, ONE), ev(300, 0, PAUSE), ev(1000, SPACE),
                                            ev(300, 0, CLOSE), ev(300)))
write("program", "full_disk_first_start", program(13 << 4, ev(500, ONE), ev(300, 0, SOLVE), ev(2500), *name,
                                                  ev(400, SPACE), ev(400, ESC)))
# A full disk (12) with a list of ten 31-move results: the game the close request's nudges
# end with is saved onto a disk that takes no byte, and the save says so after the banner.
# Found by the fuzzer, kept as it found it.
write("program", "save_fails_disk_full", bytes.fromhex("cad2d20a0a"))
write("program", "fast_list_not_good_enough", program(2 << 2 | 2, ev(500, ONE), ev(300, 0, SOLVE), ev(3000),
                                                      ev(100, SPACE), ev(400, ESC)))
write("program", "held_space_repeats", program(1 << 2 | 3, ev(500, ONE), ev(300, SPACE, DOWN), ev(1500),
                                               ev(0, SPACE, UP), ev(200, ENTER, DOWN), ev(100, 0, TYPEMATIC),
                                               ev(700, ENTER, UP), ev(200, 0x50, EXT), ev(200, ESC)))
# Alt held while ten digits are typed on the keypad: a code far beyond a byte.
KP6 = 0x4D
write("program", "alt_keypad_code_of_ten_digits", program(0, ev(500, ALT, DOWN), *[ev(120, KP6)] * 10,
                                                          ev(120, ALT, UP), ev(300, ESC)))
