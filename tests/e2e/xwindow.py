"""The window host on a private X server: Xvfb on a display of its own choosing (-displayfd),
with a keyboard layout of the test's choice, the game started in a folder of its own, its
window found, driven with xdotool and read back as screenshots."""
import os
import shutil
import subprocess
import tempfile
import time

SYSTEM_XKB = "/usr/share/X11/xkb"


class XServer:
    """Xvfb on a display of its own choosing, with the layout as its keyboard's default.

    Xvfb builds its keymap from the default rules, whose layout is "us", and takes no later
    change of it (setxkbmap returns 0 and changes nothing); so for another layout it gets an
    XKB directory of its own in which "us" is that layout."""

    def __init__(self, layout="us", screen="1280x1024x24"):
        self.dir = tempfile.mkdtemp(prefix="kalku3-x-")
        args = ["Xvfb", "-displayfd", None, "-screen", "0", screen, "-nolisten", "tcp"]
        if layout != "us":
            xkb = os.path.join(self.dir, "xkb")
            os.makedirs(os.path.join(xkb, "symbols"))
            for part in os.listdir(SYSTEM_XKB):
                if part != "symbols":
                    os.symlink(os.path.join(SYSTEM_XKB, part), os.path.join(xkb, part))
            for part in os.listdir(os.path.join(SYSTEM_XKB, "symbols")):
                if part != "us":
                    os.symlink(os.path.join(SYSTEM_XKB, "symbols", part), os.path.join(xkb, "symbols", part))
            with open(os.path.join(xkb, "symbols", "us"), "w") as f:
                f.write('default xkb_symbols "basic" {\n  include "%s(basic)"\n};\n' % layout)
            args += ["-xkbdir", xkb]
        read, write = os.pipe()
        args[2] = str(write)
        self.log = open(os.path.join(self.dir, "xvfb.log"), "w")
        self.proc = subprocess.Popen(args, pass_fds=(write,), stdout=self.log, stderr=self.log)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.endswith(b"\n"):
            self.close()
            raise RuntimeError("Xvfb did not start: " + open(self.log.name).read())
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            self.env.pop(name, None)

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, check=check).stdout

    def root(self):
        out = subprocess.run(["xwininfo", "-root"], env=self.env, capture_output=True, text=True, check=True).stdout
        return next(line.split()[3] for line in out.splitlines() if "Window id" in line)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Game:
    """The window host running in `folder` on the X server, its output kept."""

    def __init__(self, x, kalku3, folder, args=(), name="Kalkulonia"):
        self.x, self.folder = x, folder
        self.stdout = open(os.path.join(folder, "stdout"), "w+b")
        self.stderr = open(os.path.join(folder, "stderr"), "w+b")
        self.proc = subprocess.Popen([kalku3, *args], cwd=folder, env=x.env, stdout=self.stdout, stderr=self.stderr)
        found = subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--onlyvisible", "--name", name],
                               env=x.env, capture_output=True, text=True)
        ids = found.stdout.split()
        if not ids:
            self.kill()
            raise AssertionError(f"no window named {name} appeared within 10 s (stderr: {self.err()})")
        self.win = ids[0]

    def out(self):
        self.stdout.seek(0)
        return self.stdout.read()

    def err(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def key(self, *keys, delay=None):
        args = ["key", "--window", self.win] + (["--delay", str(delay)] if delay else []) + list(keys)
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
        """Ends the game if it still runs, and lets go of its output files."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stdout.close()
        self.stderr.close()
