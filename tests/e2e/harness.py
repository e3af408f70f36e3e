"""Runs kalku3-headless in a fresh directory and reads back what it left: the exit code, the
text screen's lines, the files, and the screenshots as colour-number grids."""
import os
import struct
import subprocess
import tempfile
import zlib

BUILD = os.environ.get("KALKU3_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
RUNNER = os.path.join(BUILD, "kalku3-headless")
GLYPH_FILE = os.path.join(SOURCE, "data", "myfont.dat")


class Run:
    def __init__(self, code, stdout, stderr, directory):
        self.code, self.stdout, self.stderr, self.dir = code, stdout, stderr, directory

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def shot(self, name):
        return Png(self.read(name))


def run(script, files=None, env=None, glyph_file=True, directory=None, timeout=60):
    """Runs the script; `files` maps names to bytes placed in the directory first."""
    d = directory or tempfile.mkdtemp(prefix="kalku3-e2e-")
    if glyph_file and not os.path.exists(os.path.join(d, "myfont.dat")):
        with open(GLYPH_FILE, "rb") as src, open(os.path.join(d, "myfont.dat"), "wb") as dst:
            dst.write(src.read())
    for name, data in (files or {}).items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    full_env = dict(os.environ)
    full_env.pop("KALKU3_FAULTS", None)
    full_env.update(env or {})
    p = subprocess.run([RUNNER, "-"], input=script.encode("utf-8"), cwd=d, env=full_env,
                       capture_output=True, timeout=timeout)
    return Run(p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8"), d)


class Png:
    """An 8-bit indexed PNG as the runner writes it."""

    def __init__(self, data):
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        pos, idat = 8, b""
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
            assert zlib.crc32(kind + body) == crc, kind
            if kind == b"IHDR":
                self.width, self.height, depth, colour = struct.unpack(">IIBB", body[:10])
                assert (depth, colour) == (8, 3)
            elif kind == b"PLTE":
                self.palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
            elif kind == b"IDAT":
                idat += body
            pos += 12 + length
        raw = zlib.decompress(idat)
        stride = self.width + 1
        assert all(raw[y * stride] == 0 for y in range(self.height))
        self.rows = [raw[y * stride + 1:(y + 1) * stride] for y in range(self.height)]

    def __getitem__(self, xy):
        x, y = xy
        return self.rows[y][x]

    def rgb(self, x, y):
        return self.palette[self[x, y]]
