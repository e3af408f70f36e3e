# SPDX-License-Identifier: GPL-3.0-or-later
"""The one PNG reader (kalku3_test.png): every colour type and row filter it reads gives back
the pixels written, and a damaged or unreadable file is refused with ValueError."""
import struct
import unittest
import zlib

from kalku3_test.png import Png


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def encode(width, rows, colour_type, filters, palette=None, interlace=0):
    """A PNG of `rows` (lists of sample bytes), each row written with its filter."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    raw, prev = b"", bytes(width * channels)
    for row, kind in zip(rows, filters):
        cur, out = bytes(row), bytearray()
        for i, x in enumerate(cur):
            a = cur[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            p = a + b - c
            paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            out.append((x - [0, a, b, (a + b) // 2, paeth][kind]) & 0xFF)
        raw += bytes([kind]) + out
        prev = cur
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, colour_type, 0, 0, interlace))
    if palette:
        data += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    return data + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


class PngReader(unittest.TestCase):
    def test_every_colour_type_and_filter(self):
        width, filters = 3, [0, 1, 2, 3, 4, 4, 3, 2, 1, 0]
        palette = [(0, 0, 0), (255, 85, 85), (1, 2, 3)]
        for colour_type, channels in [(0, 1), (2, 3), (3, 1), (4, 2), (6, 4)]:
            with self.subTest(colour_type=colour_type):
                top = 3 if colour_type == 3 else 256
                rows = [[(7 * y + 13 * i + y * i * i) % top for i in range(width * channels)] for y in range(len(filters))]
                rows[5] = [(1 + 50 * (i // channels)) % top for i in range(width * channels)]  # Paeth's ties
                png = Png(encode(width, rows, colour_type, filters, palette if colour_type == 3 else None))
                self.assertEqual((png.width, png.height, png.filters), (width, len(rows), filters))
                self.assertEqual([list(r) for r in png.rows], rows)
                x, y, at = 2, 4, 2 * channels
                sample = rows[y][at]
                want = palette[sample] if colour_type == 3 else (sample,) * 3 if channels <= 2 else tuple(rows[y][at:at + 3])
                self.assertEqual(png.rgb(x, y), want)

    def test_what_it_refuses(self):
        good = encode(2, [[1, 2, 3, 4, 5, 6]], 2, [0])
        crc_at = good.index(b"IDAT") + 4 + struct.unpack(">I", good[good.index(b"IDAT") - 4:good.index(b"IDAT")])[0]
        damaged = good[:crc_at] + bytes([good[crc_at] ^ 1]) + good[crc_at + 1:]
        header = struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0)
        cases = [
            ("not a PNG", b"GIF89a" + good[6:]),
            ("a damaged chunk", damaged),
            ("16 bits a sample", good.replace(chunk(b"IHDR", header), chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 16, 2, 0, 0, 0)))),
            ("interlaced", encode(2, [[1, 2, 3, 4, 5, 6]], 2, [0], interlace=1)),
            ("an unknown filter", good.replace(chunk(b"IDAT", zlib.compress(b"\x00" + bytes([1, 2, 3, 4, 5, 6]))),
                                               chunk(b"IDAT", zlib.compress(b"\x05" + bytes([1, 2, 3, 4, 5, 6]))))),
        ]
        for what, data in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    Png(data)


if __name__ == "__main__":
    unittest.main()
