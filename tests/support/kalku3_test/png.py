# SPDX-License-Identifier: GPL-3.0-or-later
"""The one PNG reader of the tests and tools: 8-bit PNGs, not interlaced, in any colour type
but 16-bit (indexed, grey, grey with alpha, RGB, RGBA) and with any row filter. Every chunk's
CRC is checked; anything it cannot read raises ValueError."""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # by colour type


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _unfilter(kind, line, prev, bpp):
    """The samples of one row, from its filtered bytes and the row above."""
    if kind == 0:
        return bytes(line)
    out = bytearray(line)
    for i in range(len(out)):
        a = out[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        out[i] = (out[i] + (a if kind == 1 else b if kind == 2 else (a + b) // 2 if kind == 3
                            else _paeth(a, b, c))) & 0xFF
    return bytes(out)


class Png:
    """A PNG's size, colour type, palette (indexed: a list of (r, g, b)) and rows of samples
    (bytes, `channels` a pixel)."""

    def __init__(self, data):
        if data[:8] != SIGNATURE:
            raise ValueError("not a PNG")
        pos, idat, self.palette, header = 8, b"", None, None
        while pos + 8 <= len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
            if zlib.crc32(kind + body) != crc:
                raise ValueError(f"the CRC of {kind.decode('latin-1')} is wrong")
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"PLTE":
                self.palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
            elif kind == b"IDAT":
                idat += body
            pos += 12 + length
        if header is None:
            raise ValueError("no IHDR")
        self.width, self.height, depth, self.colour_type, _, _, interlace = header
        if depth != 8 or self.colour_type not in CHANNELS or interlace:
            raise ValueError(f"not an 8-bit PNG without interlace (depth {depth}, colour type {self.colour_type})")
        self.channels = CHANNELS[self.colour_type]
        raw = zlib.decompress(idat)
        stride = self.width * self.channels
        self.filters, self.rows, prev = [], [], bytes(stride)
        for y in range(self.height):
            at = y * (stride + 1)
            kind = raw[at]
            if kind > 4:
                raise ValueError(f"row {y}: filter {kind}")
            self.filters.append(kind)
            prev = _unfilter(kind, raw[at + 1:at + 1 + stride], prev, self.channels)
            self.rows.append(prev)

    def __getitem__(self, xy):
        """The sample of pixel (x, y): its colour index, or its tuple of channels."""
        x, y = xy
        row = self.rows[y]
        if self.channels == 1:
            return row[x]
        return tuple(row[x * self.channels:(x + 1) * self.channels])

    def rgb(self, x, y):
        """The colour of pixel (x, y) as (r, g, b)."""
        v = self[x, y]
        if self.colour_type == 3:
            return self.palette[v]
        if self.channels <= 2:
            g = v if self.channels == 1 else v[0]
            return (g, g, g)
        return v[:3]

    def rgb_rows(self):
        """Every row as a list of (r, g, b)."""
        return [[self.rgb(x, y) for x in range(self.width)] for y in range(self.height)]


def read(path):
    """The PNG in the file `path`."""
    with open(path, "rb") as f:
        return Png(f.read())
