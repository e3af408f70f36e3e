"""A private X server for tests of the window host: Xvfb started with -displayfd (it picks
a free display itself), the windows of a process found by its pid, keys sent to a window
with xdotool, and screenshots read back with ImageMagick's import."""
import os
import select
import subprocess
import time


class Xvfb:
    def __init__(self, screen="800x600x24"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([r], [], [], 0.5)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            env.pop(name, None)
        env["DISPLAY"] = self.display
        return env

    def run(self, *command, check=True):
        return subprocess.run(command, env=self.env(), capture_output=True, text=True, check=check, timeout=60)

    def window_of(self, pid, timeout=15):
        """The id of the visible window of process `pid`, once it is there."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).stdout.split()
            if found:
                return found[0]
            time.sleep(0.1)
        raise AssertionError(f"no window of process {pid} within {timeout} s")

    def keys(self, window, *keys, delay=20, ends=False):
        """Sends the keys to the window; `ends`: the last one ends the program, whose window
        may then be gone before its key's release arrives."""
        self.run("xdotool", "key", "--window", window, "--delay", str(delay), *keys, check=not ends)

    def shot(self, window):
        """(width, height, rows of (r, g, b)) of the window's picture, raised above the
        others first (import reads the screen where the window is)."""
        self.run("xdotool", "windowraise", window)
        geometry = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        size = dict(line.split("=", 1) for line in geometry.split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        raw = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=self.env(),
                             capture_output=True, check=True, timeout=60).stdout
        assert len(raw) == width * height * 3, (len(raw), width, height)
        rows = [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]
        return width, height, rows

    def wait_for_picture(self, window, points, timeout=10):
        """Waits until the 640 x 480 picture, filling the window, shows the colours
        {(x, y): (r, g, b)} (each point taken at the middle of its scaled pixel); returns
        what differed when it gives up."""
        deadline = time.monotonic() + timeout
        bad = None
        while time.monotonic() < deadline:
            try:
                w, h, rows = self.shot(window)
            except (subprocess.CalledProcessError, AssertionError) as e:
                bad = str(e)
            else:
                def at(x, y):
                    return rows[min(h - 1, int((y + 0.5) * h / 480))][min(w - 1, int((x + 0.5) * w / 640))]
                bad = {xy: at(*xy) for xy, want in points.items() if at(*xy) != want}
                if not bad:
                    return None
            time.sleep(0.1)
        return bad

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# Colours as the program's palette makes them, 6-bit registers scaled to 8 bits.
BLACK = (0, 0, 0)
BUTTON = (93, 69, 32)        # colour 8, register 56 = (23, 17, 8)
YELLOW = (255, 255, 85)      # colour 14, the standard register 62
BACKGROUND = (0, 61, 0)      # colour 9, register 57 = (0, 15, 0)
LARGEST_DISK = (0, 255, 0)   # colour 6
PANEL = (101, 101, 101)      # colour 10: the result panel

# Points of the 640 x 480 picture that only these screens show.
TITLE_MENU = {(10, 10): BLACK, (400, 230): BUTTON, (400, 290): BUTTON, (400, 350): BUTTON, (320, 215): YELLOW}
BOARD = {(50, 260): BACKGROUND, (150, 440): LARGEST_DISK}
NAME_ENTRY = {(510, 360): PANEL}
