# SPDX-License-Identifier: GPL-3.0-or-later
"""The window host on a private X server (kalku3_test.xsession's XServer): the game
started in a folder of its own, its window found, driven with xdotool and read back as
screenshots."""
import os
import subprocess


class Game:
    """The window host running in `folder` on the X server, its output kept."""

    def __init__(self, x, kalku3, folder, args=()):
        self.x, self.folder = x, folder
        self.stdout = open(os.path.join(folder, "stdout"), "w+b")
        self.stderr = open(os.path.join(folder, "stderr"), "w+b")
        self.proc = subprocess.Popen([kalku3, *args], cwd=folder, env=x.env, stdout=self.stdout, stderr=self.stderr)
        self.sent = {}  # the keys sent to the window, in order
        try:
            self.win = x.window_of(self.proc)
        except AssertionError as e:
            err = self.err()
            self.kill()
            raise AssertionError(f"{e} (stderr: {err})") from None

    def out(self):
        self.stdout.seek(0)
        return self.stdout.read()

    def err(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def key(self, *keys, delay=None):
        args = ["key", "--window", self.win] + (["--delay", str(delay)] if delay else []) + list(keys)
        self.sent.update(dict.fromkeys(keys))
        self.x.xdotool(*args, check=False)  # the window may be gone before a key's release

    def geometry(self):
        values = dict(line.split("=", 1) for line in self.x.xdotool("getwindowgeometry", "--shell", self.win).split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def title(self):
        return self.x.xdotool("getwindowname", self.win).strip()

    def shot(self):
        """The window's pixels: (width, height, RGB bytes), or None when no screenshot came."""
        png = subprocess.run(["import", "-window", self.win, "png:-"], env=self.x.env, capture_output=True)
        if png.returncode != 0:
            return None
        rgb = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png.stdout, capture_output=True)
        w, h = self.geometry()
        if rgb.returncode != 0 or len(rgb.stdout) != w * h * 3:
            return None
        self.last_png = png.stdout
        return w, h, rgb.stdout

    def wait(self, what, timeout=5):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"kalku3 still runs {timeout} s after {what}")

    def kill(self):
        """Ends the game if it still runs, lets go of its output files, and of any key sent to
        it that the server still holds down (its window went before the key's release)."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.sent:
            self.x.release(*self.sent)
            self.sent = {}
        self.stdout.close()
        self.stderr.close()
