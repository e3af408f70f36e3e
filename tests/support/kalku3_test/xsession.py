# SPDX-License-Identifier: GPL-3.0-or-later
"""A private X session for the tests and benchmarks of the window host: Xvfb of a given size
on a display it picks itself (-displayfd, so that tests running side by side never meet),
optionally with openbox as the window manager and with a keyboard layout of the test's
choice; the windows of a process found by its pid, keys sent to a window with xdotool, and
screenshots read back with ImageMagick's import.

    with XServer("1366x768", window_manager=True) as x:
        subprocess.run(["kalku3"], env=x.env)

Every wait is bounded and says what it waited for; the server and the window manager end with
the session, and with the process that started them should it die first."""
import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

SYSTEM_XKB = "/usr/share/X11/xkb"

# Generous for a machine under heavy load: Xvfb and openbox are ready in a fraction of a
# second when it is idle.
START_SECONDS = 60


def _die_with_parent():
    """In the child before exec: SIGTERM when the process that started it ends, so that no
    server outlives a test killed from outside (a ctest timeout, a Ctrl-C)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class XServer:
    """Xvfb of `size` ("WxH", 24-bit colour), its display in `display`, an environment for
    its clients in `env`.

    layout: the keyboard's layout. Xvfb builds its keymap from the default rules, whose
    layout is "us", and takes no later change of it (setxkbmap returns 0 and changes
    nothing); so for another layout it gets an XKB directory of its own in which "us" is
    that layout.

    window_manager: openbox runs on the server, and the session starts only once openbox
    manages new windows. It names itself on the root window before it does: a window mapped
    in between is never mapped (SDL waits for that without end), so a probe window is mapped
    until one gets its frame."""

    def __init__(self, size="1280x1024", layout="us", window_manager=False):
        self.size = size
        self.proc = self.wm = None
        self.dir = tempfile.mkdtemp(prefix="kalku3-x-")
        self.log = open(os.path.join(self.dir, "x.log"), "w+")
        try:
            self._start_xvfb(layout)
            if window_manager:
                self._start_openbox()
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self, layout):
        read, write = os.pipe()
        # -noreset: the server keeps its state while no client is connected, as a desktop's
        # does; left to start over whenever its last client leaves, it may drop a client that
        # connects at that moment (the next program of a test), which then finds no display.
        args = ["Xvfb", "-displayfd", str(write), "-screen", "0", self.size + "x24", "-nolisten", "tcp", "-noreset"]
        if layout != "us":
            args += ["-xkbdir", self._xkb_dir(layout)]
        try:
            self.proc = subprocess.Popen(args, pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=self.log,
                                         stderr=self.log, preexec_fn=_die_with_parent)
        finally:
            os.close(write)
        # The server writes its number once it takes clients (where it would tell xinit so).
        number = b""
        deadline = time.monotonic() + START_SECONDS
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline:
                    self._fail("Xvfb gave no display number within %d s" % START_SECONDS)
                ready, _, _ = select.select([read], [], [], 0.5)
                if ready:
                    chunk = os.read(read, 16)
                    if not chunk:
                        self._fail("Xvfb ended (status %s) before it gave its display number" % self.proc.wait(10))
                    number += chunk
        finally:
            os.close(read)
        self.number = int(number)
        self.display = ":%d" % self.number
        self.pid = self.proc.pid
        self.env = dict(os.environ, DISPLAY=self.display)
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"):
            self.env.pop(name, None)

    def _xkb_dir(self, layout):
        xkb = os.path.join(self.dir, "xkb")
        if not os.path.isfile(os.path.join(SYSTEM_XKB, "symbols", layout)):
            raise RuntimeError("no keyboard layout %r in %s (apt-get install xkb-data)" % (layout, SYSTEM_XKB))
        os.makedirs(os.path.join(xkb, "symbols"))
        for part in os.listdir(SYSTEM_XKB):
            if part != "symbols":
                os.symlink(os.path.join(SYSTEM_XKB, part), os.path.join(xkb, part))
        for part in os.listdir(os.path.join(SYSTEM_XKB, "symbols")):
            if part != "us":
                os.symlink(os.path.join(SYSTEM_XKB, "symbols", part), os.path.join(xkb, "symbols", part))
        with open(os.path.join(xkb, "symbols", "us"), "w") as f:
            f.write('default xkb_symbols "basic" {\n  include "%s(basic)"\n};\n' % layout)
        return xkb

    def _start_openbox(self):
        for tool in ("openbox", "xprop", "xmessage", "xdotool"):
            if shutil.which(tool) is None:
                raise RuntimeError(tool + " is missing (apt-get install openbox x11-utils xdotool)")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=self.log, stderr=self.log, preexec_fn=_die_with_parent)
        deadline = time.monotonic() + START_SECONDS

        def check(what):
            if self.wm.poll() is not None:
                self._fail("openbox ended with %d before %s" % (self.wm.returncode, what))
            if time.monotonic() > deadline:
                self._fail("openbox on %s: no %s within %d s" % (self.display, what, START_SECONDS))

        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self.output("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
            check("name on the root window")
            time.sleep(0.05)
        # A probe mapped too early stays unmapped: each is given a while, longer each time.
        for attempt in range(1, 1000):
            name = "kalku3-probe-%d" % attempt
            probe = subprocess.Popen(["xmessage", "-name", name, "-timeout", str(START_SECONDS), name], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log,
                                     preexec_fn=_die_with_parent)
            try:
                give_up = min(deadline, time.monotonic() + min(8, 0.5 * 2 ** attempt))
                while time.monotonic() < give_up:
                    if any("=" in self.output("xprop", "-id", w, "_NET_FRAME_EXTENTS")
                           for w in self.output("xdotool", "search", "--classname", name).split()):
                        return
                    time.sleep(0.05)
            finally:
                probe.kill()
                probe.wait()
            check("frame around a new window")

    def output(self, *command, timeout=20):
        """The output of a command against this server, whatever its status; "" when it hangs."""
        try:
            return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout).stdout
        except subprocess.TimeoutExpired:
            return ""

    def _fail(self, what):
        self.log.flush()
        self.log.seek(0)
        said = self.log.read().strip()[-2000:]
        raise RuntimeError("%s%s" % (what, "; its output:\n" + said if said else ""))

    def run(self, *command, check=True, timeout=60):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, check=check, timeout=timeout)

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check).stdout

    def root(self):
        """The root window's id."""
        out = self.run("xwininfo", "-root").stdout
        return next(line.split()[3] for line in out.splitlines() if "Window id" in line)

    def window_of(self, proc, timeout=60):
        """The id of the visible window of the process `proc` (a Popen), once it is there.

        Searched for again and again: a search also ends, with an X error, when a window it
        looks at goes away meanwhile (a window manager's probe, a frame taken down)."""
        deadline = time.monotonic() + timeout
        said = ""
        while True:
            if proc.poll() is not None:
                raise AssertionError(f"{proc.args[0]} ended with {proc.returncode} before its window showed")
            if time.monotonic() > deadline:
                raise AssertionError(f"no window of process {proc.pid} within {timeout} s"
                                     + (f"; the last search said: {said}" if said else ""))
            try:
                search = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)], env=self.env,
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
            except subprocess.TimeoutExpired:
                continue
            found = search.stdout.split()
            if found:
                return found[0]
            said = search.stderr.strip()[-500:]
            time.sleep(0.1)

    def keys(self, window, *keys, delay=20, ends=False):
        """Sends the keys to the window; `ends`: the last one ends the program, whose window
        may then be gone before its key's release arrives."""
        self.run("xdotool", "key", "--window", window, "--delay", str(delay), *keys, check=not ends)
        if ends:
            self.release(keys[-1])

    def release(self, *keys):
        """Lets the keys go in the server itself: xdotool presses a key for the window that
        has the keyboard there, and cannot let it go once the window is gone, so the key
        would stay down for the next window."""
        self.run("xdotool", "keyup", *keys, check=False)

    def shot(self, window):
        """(width, height, rows of (r, g, b)) of the window's picture, raised above the
        others first (import reads the screen where the window is)."""
        self.run("xdotool", "windowraise", window)
        geometry = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        size = dict(line.split("=", 1) for line in geometry.split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        raw = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=self.env,
                             capture_output=True, check=True, timeout=60).stdout
        assert len(raw) == width * height * 3, (len(raw), width, height)
        rows = [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]
        return width, height, rows

    def wait_for_picture(self, window, points, timeout=30):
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
        """Ends the window manager and the server (killed if they do not end within 10 s),
        and removes the session's folder; again, it does nothing."""
        for p in (self.wm, self.proc):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.wm = self.proc = None
        if not self.log.closed:
            self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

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
