# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows program under Wine, on a private X server: one Wine prefix in the build folder,
made once and reused (wineboot is slow), and the program started in a folder of its own.
Shared by the Wine tests and the start-up benchmark."""
import fcntl
import os
import shutil
import subprocess
import time

# No dialogs offering Wine's .NET and HTML engines; no debug chatter on stderr.
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def wine_binary():
    """The wine command that runs a 64-bit program, or None."""
    for name in ("wine", "wine64"):
        path = shutil.which(name)
        if path:
            return path
    return None


def why_wine_cannot_run(prefix):
    """None when Wine runs programs in `prefix` (made first if need be), else what stops it."""
    wine = wine_binary()
    if wine is None:
        return "wine is not installed (apt-get install wine wine64)"
    try:
        ensure_prefix(prefix)
    except (OSError, subprocess.SubprocessError) as e:
        return f"wine cannot make its prefix {prefix}: {e}"
    return None


def prefix_env(prefix, base=None):
    env = dict(base if base is not None else os.environ)
    env.update(WINE_ENV, WINEPREFIX=prefix)
    return env


def ensure_prefix(prefix):
    """Makes the Wine prefix once; a second caller waits for the first (a lock beside it)."""
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, "system.reg")):
            return
        env = prefix_env(prefix)
        env.pop("DISPLAY", None)  # wineboot needs no window
        p = subprocess.run([wine_binary(), "wineboot", "--init"], env=env, capture_output=True, timeout=300)
        subprocess.run(["wineserver", "--wait"], env=env, capture_output=True, timeout=120)
        if p.returncode != 0 or not os.path.exists(os.path.join(prefix, "system.reg")):
            raise subprocess.SubprocessError(f"wineboot ended with {p.returncode}: {p.stderr.decode(errors='replace')[-500:]}")


def stop_wineserver(prefix):
    """Ends the prefix's Wine server and every program still running in it."""
    subprocess.run(["wineserver", "--kill"], env=prefix_env(prefix), capture_output=True, timeout=60)
    subprocess.run(["wineserver", "--wait"], env=prefix_env(prefix), capture_output=True, timeout=60)


def app_data(prefix):
    """The per-user application data folder (%APPDATA%) of the prefix's user, on the Linux side."""
    users = os.path.join(prefix, "drive_c", "users")
    name = os.environ.get("USER") or os.path.basename(os.path.expanduser("~")) or "root"
    return os.path.join(users, name, "AppData", "Roaming")


def windows_path(path):
    """A Linux path as the program sees it under Wine: on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def portable_folder(folder, exe, glyphs):
    """A folder as a teacher copies it onto a stick: kalku3.exe with myfont.dat beside it."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(exe, os.path.join(folder, "kalku3.exe"))
    if glyphs:
        shutil.copy(glyphs, os.path.join(folder, "myfont.dat"))
    return folder


def start(x, prefix, folder, args=(), stdout=None, stderr=None, wrapper=()):
    """Starts folder\\kalku3.exe in Wine on the X server `x`; the Popen."""
    env = prefix_env(prefix, x.env)
    return subprocess.Popen([*wrapper, wine_binary(), os.path.join(folder, "kalku3.exe"), *args], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)


def rgb_of_window(x, window):
    """(width, height, RGB bytes) of a window's picture, or None when no screenshot came."""
    geometry = x.output("xdotool", "getwindowgeometry", "--shell", window)
    try:
        size = dict(line.split("=", 1) for line in geometry.split())
        w, h = int(size["WIDTH"]), int(size["HEIGHT"])
    except (KeyError, ValueError):
        return None
    p = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=x.env, capture_output=True, timeout=60)
    if p.returncode != 0 or len(p.stdout) != w * h * 3:
        return None
    return w, h, p.stdout


def wait_for(what, test, timeout=30, every=0.1):
    """Calls test() until it gives something true; that, or an AssertionError naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        got = test()
        if got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {timeout} s")
        time.sleep(every)
