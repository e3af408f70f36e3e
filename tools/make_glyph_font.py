#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the 8x16 bitmap fonts of the program from Debian's console fonts.

Writes three files:
  data/myfont.dat             the program's glyph file: 256 glyphs of 16 row bytes, glyph c at
                              byte 16*c, row 0 at the top, bit 7 the leftmost pixel. Glyph c is
                              character c of CWI-2, the Hungarian DOS code page: code page 437
                              with the eight Hungarian letters it lacks in place of others
                              (0x8D I acute, 0x8F A acute, 0x93 o double acute, 0x95 O acute,
                              0x96 u double acute, 0x97 U acute, 0x98 U double acute,
                              0xA7 O double acute).
  src/machine/rom_font.inc    the plain code page 437 font, the character generator of the virtual
                              PC's text screen, as the byte list of kRomFont8x16[4096].
  data/LICENSE-glyph-font.txt the copyright and licence texts of the fonts the glyphs came from.

Glyphs come from the VGA 8x16 console fonts of console-setup-linux, which all share one design:
FullGreek-VGA16 first (it has the whole PC graphic set: faces, suits, arrows, double-line boxes,
half blocks), then Uni2-VGA16 for the Latin letters FullGreek lacks. GNU Unifont is the last
resort. A console font's Unicode table also lists stand-ins (Uni2 gives the double-line box
characters the single-line glyphs, the triangles the arrows); a font only supplies a character
whose own glyph it is, i.e. the one that heads the glyph's list. Where a source lacks a character,
its glyph of a look-alike is taken before going on to the next source: the VGA fonts have no
U+25BA and U+25C4, the pointers of 0x10 and 0x11, but have U+25B6 and U+25C0, solid triangles
of the shape those bytes have on a PC screen.
Every glyph that does not come from the first source's own glyph of the character is printed.

Usage:
  tools/make_glyph_font.py               regenerate the three files (byte-identical on every run)
  tools/make_glyph_font.py --sheet PNG   also draw myfont.dat as a 16x16 sheet (PNG) to look at
  tools/make_glyph_font.py --check       check the committed myfont.dat and rom_font.inc only;
                                         needs no font package; exits 1 on a failure
"""

import argparse
import gzip
import os
import struct
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
GLYPH_FILE = os.path.join(ROOT, "data", "myfont.dat")
ROM_FILE = os.path.join(ROOT, "src", "machine", "rom_font.inc")
LICENSE_FILE = os.path.join(ROOT, "data", "LICENSE-glyph-font.txt")

CONSOLE_FONTS = "/usr/share/consolefonts"
UNIFONT_HEX = "/usr/share/unifont/unifont.hex"

ROWS = 16
GLYPHS = 256

# Code page 437 below 0x20 and at 0x7F shows graphic characters, not controls. 0x00 stays blank.
LOW_GRAPHICS = ("\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
                "►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
HOUSE = 0x2302  # byte 0x7F


def cp437_code_points():
    """The code point that code page 437 shows for each byte 0..255."""
    points = [ord(ch) for ch in LOW_GRAPHICS]
    points += [ord(bytes([b]).decode("cp437")) for b in range(0x20, 0x100)]
    points[0x7F] = HOUSE
    return points


# CWI-2: the Hungarian letters that take the place of eight code page 437 characters in
# myfont.dat. The program's texts use the first four; pupils' names may hold any of them.
HUNGARIAN = {
    0x8D: 0x00CD,  # Í instead of ì
    0x8F: 0x00C1,  # Á instead of Å
    0x93: 0x0151,  # ő instead of ô
    0x95: 0x00D3,  # Ó instead of ò
    0x96: 0x0171,  # ű instead of û
    0x97: 0x00DA,  # Ú instead of ù
    0x98: 0x0170,  # Ű instead of ÿ
    0xA7: 0x0150,  # Ő instead of º
}
# Their letters without the accent, for the check that each is drawn like the font's other
# accented letters of its case.
BASE_LETTER = {0x00CD: "I", 0x00C1: "A", 0x0151: "o", 0x00D3: "O", 0x0171: "u", 0x00DA: "U",
               0x0170: "U", 0x0150: "O"}

# Look-alikes tried when no source has the character itself.
LOOK_ALIKES = {
    0x25BA: (0x25B6,),  # ► black right-pointing pointer: ▶ black right-pointing triangle
    0x25C4: (0x25C0,),  # ◄ black left-pointing pointer: ◀ black left-pointing triangle
}

CONSOLE_SETUP_COPYRIGHT = "/usr/share/doc/console-setup-linux/copyright"
CONSOLE_SETUP_FONT_COPYRIGHT = "/usr/share/doc/console-setup-linux/copyright.fonts.gz"
UNIFONT_COPYRIGHT = "/usr/share/doc/unifont/copyright"


def read_psf(path):
    """Reads a gzip-compressed PSF1 or PSF2 8x16 font: {code point: 16 row bytes}, keeping for
    every glyph only the code point that heads its Unicode list (the others are stand-ins)."""
    with gzip.open(path, "rb") as f:
        data = f.read()
    own = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        if not mode & 0x02:
            raise ValueError(f"{path}: no Unicode table")
        width, size, pos = 8, height, 4 + count * height
        glyph_at = lambda i: data[4 + i * height:4 + (i + 1) * height]
        for i in range(count):
            first = True
            while True:
                (u,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if u == 0xFFFF:
                    break
                if u == 0xFFFE:  # combining sequences up to the end of this glyph's entry
                    while struct.unpack_from("<H", data, pos)[0] != 0xFFFF:
                        pos += 2
                    pos += 2
                    break
                if first:
                    own.setdefault(u, glyph_at(i))
                first = False
    else:
        magic, _version, header, flags, count, size, height, width = struct.unpack_from("<8I", data)
        if magic != 0x864AB572:
            raise ValueError(f"{path}: not a PSF font")
        if not flags & 0x01:
            raise ValueError(f"{path}: no Unicode table")
        glyph_at = lambda i: data[header + i * size:header + (i + 1) * size]
        pos = header + count * size
        for i in range(count):
            first = True
            while True:
                b = data[pos]
                if b == 0xFF:
                    pos += 1
                    break
                if b == 0xFE:
                    while data[pos] != 0xFF:
                        pos += 1
                    pos += 1
                    break
                n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                u = ord(data[pos:pos + n].decode("utf-8"))
                pos += n
                if first:
                    own.setdefault(u, glyph_at(i))
                first = False
    if width != 8 or height != ROWS or size != ROWS:
        raise ValueError(f"{path}: {width}x{height} glyphs, need 8x{ROWS}")
    return own


def read_unifont(path):
    """Reads Unifont's .hex file: {code point: 16 row bytes} of its 8x16 (single width) glyphs."""
    glyphs = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            code, bits = line.split(":")
            if len(bits) == 2 * ROWS:
                glyphs[int(code, 16)] = bytes.fromhex(bits)
    return glyphs


class Source:
    def __init__(self, name, path, reader, package):
        self.name, self.path, self.reader, self.package = name, path, reader, package
        self._glyphs = None

    def glyphs(self):
        if self._glyphs is None:
            self._glyphs = self.reader(self.path)
        return self._glyphs


SOURCES = [
    Source("FullGreek-VGA16", os.path.join(CONSOLE_FONTS, "FullGreek-VGA16.psf.gz"), read_psf,
           "console-setup-linux"),
    Source("Uni2-VGA16", os.path.join(CONSOLE_FONTS, "Uni2-VGA16.psf.gz"), read_psf,
           "console-setup-linux"),
    Source("Unifont", UNIFONT_HEX, read_unifont, "unifont"),
]


def find_glyph(code_point):
    """(glyph, source, code point drawn) for a character: the first source that has the character
    or else one of its look-alikes (a VGA look-alike is closer to the PC's screen than another
    design's own glyph)."""
    if code_point == 0:
        return bytes(ROWS), None, 0
    for source in SOURCES:
        for wanted in (code_point,) + LOOK_ALIKES.get(code_point, ()):
            glyph = source.glyphs().get(wanted)
            if glyph is not None:
                return glyph, source, wanted
    raise LookupError("no source has U+%04X" % code_point)


def build(code_points):
    """The 4096-byte font of 256 characters and, per byte, (source, code point drawn)."""
    font = bytearray()
    origins = []
    for cp in code_points:
        glyph, source, drawn = find_glyph(cp)
        font += glyph
        origins.append((source, drawn))
    return bytes(font), origins


def describe(byte, cp, origin):
    source, drawn = origin
    text = "0x%02X U+%04X %s" % (byte, cp, chr(cp))
    if source is None:
        return text + " blank"
    if drawn != cp:
        text += " drawn as U+%04X %s" % (drawn, chr(drawn))
    return text + " from " + source.name


def fallbacks(code_points, origins):
    """The bytes whose glyph is not simply the first source's glyph of the character."""
    out = []
    for byte, (cp, origin) in enumerate(zip(code_points, origins)):
        source, drawn = origin
        if source is not None and (source is not SOURCES[0] or drawn != cp):
            out.append(describe(byte, cp, origin))
    return out


def used_sources(*origin_lists):
    used = {origin[0] for origins in origin_lists for origin in origins if origin[0] is not None}
    return [s for s in SOURCES if s in used]


def rom_font_inc(font, code_points, origins):
    by_package = {}
    for s in used_sources(origins):
        by_package.setdefault(s.package, []).append(s.name)
    names = "; ".join("%s of %s" % (", ".join(n), p) for p, n in by_package.items())
    out = ["// Generated by tools/make_glyph_font.py from Debian's 8x16 fonts %s;" % names,
           "// do not edit by hand. The code page 437 font of the PC's character generator: 256",
           "// glyphs of 16 rows, top row first, bit 7 the leftmost pixel. Licence terms:",
           "// data/LICENSE-glyph-font.txt. Included inside the braces of kRomFont8x16[4096].",
           "// SPDX-License-Identifier: X11"]
    for byte in range(GLYPHS):
        row = ", ".join("0x%02x" % v for v in font[ROWS * byte:ROWS * (byte + 1)])
        source, drawn = origins[byte]
        note = "0x%02X U+%04X" % (byte, code_points[byte])
        if drawn != code_points[byte]:
            note += " (U+%04X of %s)" % (drawn, source.name)
        elif source is not None and source is not SOURCES[0]:
            note += " (from %s)" % source.name
        out.append("%s,  // %s" % (row, note))
    return "\n".join(out) + "\n"


def license_text(sources):
    out = ["This file holds the copyright and licence terms of the fonts from which the following",
           "files of this program are derived: data/myfont.dat (the program's 8x16 glyph file) and",
           "src/machine/rom_font.inc (the 8x16 font of the virtual PC's text screen). Both are",
           "generated by tools/make_glyph_font.py from these font files of Debian packages:"]
    out += ["  %s (package %s)" % (s.path, s.package) for s in sources]
    out.append("")
    packages = []
    for s in sources:
        if s.package not in packages:
            packages.append(s.package)
    for package in packages:
        if package == "console-setup-linux":
            out += ["=" * 78,
                    "Debian package console-setup-linux. Its 8x16 VGA console fonts are built from",
                    "the BDF fonts of the console-setup source package, the VGA design from",
                    "u_vga16.bdf. Below: %s, then" % CONSOLE_SETUP_COPYRIGHT,
                    "%s, the terms of those BDF fonts." % CONSOLE_SETUP_FONT_COPYRIGHT,
                    "=" * 78, ""]
            with open(CONSOLE_SETUP_COPYRIGHT, encoding="utf-8") as f:
                out.append(f.read().rstrip("\n"))
            out += ["", "-" * 78, ""]
            with gzip.open(CONSOLE_SETUP_FONT_COPYRIGHT, "rt", encoding="utf-8") as f:
                out.append(f.read().rstrip("\n"))
            out.append("")
        elif package == "unifont":
            out += ["=" * 78, "Debian package unifont (GNU Unifont). Below: " + UNIFONT_COPYRIGHT,
                    "=" * 78, ""]
            with open(UNIFONT_COPYRIGHT, encoding="utf-8") as f:
                out.append(f.read().rstrip("\n"))
            out.append("")
    return "\n".join(out) + "\n"


def write_if_changed(path, data):
    old = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            old = f.read()
    if old != data:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return "unchanged" if old == data else "written"


# --- the glyph sheet -------------------------------------------------------------------------

def write_png(path, width, height, rows):
    """An 8-bit greyscale PNG from rows of pixel values."""
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw_sheet(path, font, scale=3):
    """The 256 glyphs in a 16x16 grid with the high hex digit down the left and the low one
    along the top, both drawn with the font itself; lit pixels black on white."""
    cell_w, cell_h = 8 * scale + 2, ROWS * scale + 2
    width, height = 17 * cell_w, 17 * cell_h
    img = [[160] * width for _ in range(height)]

    def put(glyph, col, row, ink=0, paper=255):
        ox, oy = col * cell_w + 1, row * cell_h + 1
        for r in range(ROWS):
            for c in range(8):
                v = ink if glyph[r] & (0x80 >> c) else paper
                for dy in range(scale):
                    img[oy + r * scale + dy][ox + c * scale:ox + (c + 1) * scale] = [v] * scale

    def digit(n):
        ch = ord("0123456789ABCDEF"[n])
        return font[ROWS * ch:ROWS * (ch + 1)]

    for n in range(16):
        put(digit(n), n + 1, 0, ink=255, paper=90)
        put(digit(n), 0, n + 1, ink=255, paper=90)
    for byte in range(GLYPHS):
        put(font[ROWS * byte:ROWS * (byte + 1)], byte % 16 + 1, byte // 16 + 1)
    write_png(path, width, height, img)


# --- the check of the committed files ---------------------------------------------------------

def parse_rom_inc(text):
    values = []
    for line in text.split("\n"):
        code = line.split("//", 1)[0]
        for item in code.split(","):
            item = item.strip()
            if item:
                values.append(int(item, 0))
    return values


def ink_rows(glyph):
    """The first and the last lit row of a glyph."""
    lit = [r for r, row in enumerate(glyph) if row]
    return lit[0], lit[-1]


def ink_row_runs(glyph):
    """How many separate runs of lit rows a glyph has (an accent over a letter makes two)."""
    runs, previous = 0, False
    for row in glyph:
        if row and not previous:
            runs += 1
        previous = bool(row)
    return runs


def check(glyph_path=GLYPH_FILE, rom_path=ROM_FILE):
    """Checks the generated files; returns the list of failures (empty when all is well)."""
    failures = []
    with open(glyph_path, "rb") as f:
        mine = f.read()
    with open(rom_path, encoding="utf-8") as f:
        rom_values = parse_rom_inc(f.read())
    if len(mine) != GLYPHS * ROWS:
        return ["%s is %d bytes, not %d" % (glyph_path, len(mine), GLYPHS * ROWS)]
    if len(rom_values) != GLYPHS * ROWS or any(not 0 <= v <= 0xFF for v in rom_values):
        return ["%s holds %d values (need %d bytes)" % (rom_path, len(rom_values), GLYPHS * ROWS)]
    rom = bytes(rom_values)

    def glyph(font, byte):
        return font[ROWS * byte:ROWS * (byte + 1)]

    for name, font in (("myfont.dat", mine), ("rom_font.inc", rom)):
        for byte, what in ((0x00, "blank"), (0x20, "space"), (0xFF, "non-breaking space")):
            if any(glyph(font, byte)):
                failures.append("%s: glyph 0x%02X (%s) is not empty" % (name, byte, what))
        if glyph(font, 0xDB) != b"\xff" * ROWS:
            failures.append("%s: glyph 0xDB (full block) is not all lit" % name)
        for byte in (0x41, 0x30, 0x01):
            if not any(glyph(font, byte)):
                failures.append("%s: glyph 0x%02X is empty" % (name, byte))
        if len({glyph(font, b) for b in range(0x21, 0x7F)}) != 0x7F - 0x21:
            failures.append("%s: two printable ASCII characters share a glyph" % name)
    differing = {b for b in range(GLYPHS) if glyph(mine, b) != glyph(rom, b)}
    if differing != set(HUNGARIAN):
        failures.append("myfont.dat and rom_font.inc differ at %s, should at exactly %s"
                        % (sorted(hex(b) for b in differing), sorted(hex(b) for b in HUNGARIAN)))
    # The code page 437 accented letters whose look the Hungarian ones must share: the accent
    # in the same rows, the letter standing on the base line of its unaccented form.
    model = {True: glyph(mine, 0x90), False: glyph(mine, 0xA0)}  # É, á
    for byte, cp in sorted(HUNGARIAN.items()):
        g = glyph(mine, byte)
        if ink_row_runs(g) < 2:
            failures.append("myfont.dat: glyph 0x%02X (%s) shows no accent apart from its letter"
                            % (byte, chr(cp)))
            continue
        capital = chr(cp).isupper()
        base = glyph(mine, ord(BASE_LETTER[cp]))
        if ink_rows(g)[0] != ink_rows(model[capital])[0] or ink_rows(g)[1] != ink_rows(base)[1]:
            failures.append("myfont.dat: glyph 0x%02X (%s) is not drawn like the other accented %s"
                            % (byte, chr(cp), "capitals" if capital else "small letters"))
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true", help="check the generated files and exit")
    parser.add_argument("--sheet", metavar="PNG", help="also draw myfont.dat into this PNG file")
    args = parser.parse_args(argv[1:])

    if args.check:
        failures = check()
        for failure in failures:
            print("FAIL: " + failure)
        print("glyph font check: %s" % ("failed" if failures else "ok"))
        return 1 if failures else 0

    standard = cp437_code_points()
    hungarian = list(standard)
    for byte, cp in HUNGARIAN.items():
        hungarian[byte] = cp
    rom, rom_origins = build(standard)
    mine, my_origins = build(hungarian)
    sources = used_sources(rom_origins, my_origins)

    print("primary source: %s (%s)" % (SOURCES[0].name, SOURCES[0].path))
    for label, points, origins in (("rom_font.inc", standard, rom_origins),
                                   ("myfont.dat", hungarian, my_origins)):
        others = fallbacks(points, origins)
        print("%s: %d glyphs not from %s%s" % (label, len(others), SOURCES[0].name, ":" if others else ""))
        for line in others:
            print("  " + line)
    print("Hungarian letters in myfont.dat:")
    for byte in sorted(HUNGARIAN):
        print("  " + describe(byte, hungarian[byte], my_origins[byte])
              + " (code page 437: %s)" % chr(standard[byte]))
    print("sources used: " + ", ".join(s.name for s in sources))

    for path, data in ((GLYPH_FILE, mine),
                       (ROM_FILE, rom_font_inc(rom, standard, rom_origins).encode("utf-8")),
                       (LICENSE_FILE, license_text(sources).encode("utf-8"))):
        print("%s: %s (%d bytes)" % (os.path.relpath(path, ROOT), write_if_changed(path, data), len(data)))
    if args.sheet:
        draw_sheet(args.sheet, mine)
        print("sheet of myfont.dat: " + args.sheet)

    failures = check()
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
