#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs every benchmark of kalku3 against one build and prints each figure with the command
that measured it, then a table of them all.

usage: bench/run_benchmarks.py BUILD_DIR [--peer PEER_BUILD_DIR] [--quick]

  - the drawing benchmarks (BUILD/bench/kalku3_draw_bench, Google Benchmark);
  - the headless runner: start to the title menu (a script that ends just after the menu
    is drawn), and virtual seconds of play per wall second for a scripted 31-move game,
    medians over many runs by hyperfine;
  - the window host on a private Xvfb (BUILD/bench/kalku3_window_probe): start to the
    window's map, to its first frame and to the first frame that shows the title menu,
    interleaved with DOSBox at its own prompt and a bare SDL2 window
    (BUILD/bench/kalku3_bare_sdl_window), each to its first frame, by the same poller;
    processor time (schedstat ns, the X server's share beside the program's) and wake-ups while the title menu waits, for the game's clock
    second, and for a one-disk move at scale 2 and at 1920 x 1080 full screen (the medians
    of blocks of presses, with min and max, beside a client that takes the same presses
    and does nothing); key-to-screen latency; peak resident memory;
  - many games: scripts of 20, 200 and 1,000 games on this build's runner and, with --peer,
    on the peer build's (the previous release's), run by run in turn: wall and processor
    time (schedstat, and rusage for the threads that ended) with min and max, the peak
    memory, and the threads made and the syncs a game (strace); with --peer the window
    host's figures again for the peer's window;
  - a class's year in one class folder (BUILD/bench/kalku3_class_year_bench): the merge and
    the save with 40 writers and 60,000 games, the folder's files after compaction;
  - the class folder's soak (bench/class_folder_soak.py): 100 rounds of 30 copies on one
    folder with every commit slowed by 0-100 ms; the results lost (goal 0) and the
    slowest copy.

--quick shortens the runs (for trying the script out; the figures are then rougher).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from kalku3_test import harness  # its solve() and its script pieces
from kalku3_test.xsession import XServer  # a private Xvfb, with openbox when asked

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

GLYPH_FILE = os.path.join(SOURCE, "data", "myfont.dat")
PRESS_MS = 60

figures = []  # (name, value, unit, goal, command)


def say(text=""):
    print(text, flush=True)


def figure(name, value, unit, command, goal=None):
    figures.append((name, value, unit, goal, command))
    say("  %-34s %10.3f %-4s   measured by: %s" % (name, value, unit, command))


def shell_words(argv):
    return " ".join(a if a and all(c.isalnum() or c in "-_./=:," for c in a) else "'" + a.replace("'", "'\\''") + "'"
                    for a in argv)


def script_ms(script):
    """Virtual time at which the script's last command ends, as the runner plays it (press:
    down, 60 ms, up, 60 ms; type: the same a character; wait: its milliseconds)."""
    t = 0
    for line in script.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "press":
            t += 2 * PRESS_MS * len(words) - 2 * PRESS_MS
        elif words[0] == "type":
            text = line[line.index("type") + 5:]
            if any(ord(c) > 127 for c in text):
                raise ValueError("script_ms counts only ASCII typing")
            t += 2 * PRESS_MS * len(text)
        elif words[0] == "wait":
            t += int(words[1])
        elif words[0] in ("shot", "quit", "cpu"):
            pass
        else:
            raise ValueError("script_ms does not know " + words[0])
    return t


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%d processors (nproc), %s" % (os.cpu_count(), model)


def work_dir():
    d = tempfile.mkdtemp(prefix="kalku3-bench-")
    shutil.copy(GLYPH_FILE, os.path.join(d, "myfont.dat"))
    return d


# ---- Drawing -------------------------------------------------------------------------

def draw_benchmarks(build, quick):
    exe = os.path.join(build, "bench", "kalku3_draw_bench")
    say("\n== Drawing (Google Benchmark, in process, virtual-time host)")
    if not os.path.exists(exe):
        say("  %s is missing (libbenchmark-dev not found when configuring): skipped" % exe)
        return
    out = os.path.join(tempfile.mkdtemp(prefix="kalku3-bench-"), "draw.json")
    argv = [exe, "--benchmark_min_time=%s" % ("0.05" if quick else "0.5"), "--benchmark_repetitions=%d" % (1 if quick else 5),
            "--benchmark_report_aggregates_only=true"]
    say("  $ " + shell_words(argv))
    subprocess.run(argv + ["--benchmark_out=" + out, "--benchmark_out_format=json"], check=True)
    with open(out) as f:
        results = json.load(f)["benchmarks"]
    wanted = {
        "BM_BarFullScreen": ("bar_full_screen", "us"),
        "BM_OutlinedGlyphText76": ("outlined_glyph_text_76_chars", "us"),
        "BM_PlainGlyphText76": ("plain_glyph_text_76_chars", "us"),
        "BM_PlayScreenToEsc": ("play_screen_start_to_esc", "us"),
        "BM_TitleMenu": ("title_menu_drawn", "us"),
        "BM_ScoreListToKey": ("score_list_to_key", "us"),
        "BM_StartToTitleMenu": ("in_process_start_to_menu", "us"),
    }
    for r in results:
        base = r.get("run_name", r["name"])
        if base in wanted and r.get("aggregate_name", "median") == "median":
            name, unit = wanted[base]
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[r["time_unit"]]
            figure(name, r["real_time"] * scale, unit,
                   shell_words([exe, "--benchmark_filter=^%s$" % base, "--benchmark_repetitions=5"]) + "  (median)")


# ---- The headless runner -------------------------------------------------------------

def hyperfine(argv, cwd, runs, warmup, prepare=None, ignore_failure=False):
    """Median wall seconds of the command by hyperfine, and the hyperfine command line."""
    out = os.path.join(cwd, "hyperfine.json")
    cmd = ["hyperfine", "-N", "--style", "basic", "--warmup", str(warmup), "--runs", str(runs)]
    if ignore_failure:
        cmd.append("-i")
    if prepare:
        cmd += ["--prepare", prepare]
    cmd += ["--export-json", out, shell_words(argv)]
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        result = json.load(f)["results"][0]
    shown = shell_words(cmd[:cmd.index("--export-json")] + [shell_words(argv)])
    return result["median"], "(cd %s && %s)" % (cwd, shown)


def headless_benchmarks(build, quick):
    runner = os.path.join(build, "kalku3-headless")
    say("\n== Headless runner (%s)" % runner)
    if shutil.which("hyperfine") is None:
        raise SystemExit("hyperfine is missing (apt-get install hyperfine)")
    # The runs' directory stays in the build, so the commands below can be run again there.
    d = os.path.join(build, "bench-headless")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    shutil.copy(GLYPH_FILE, os.path.join(d, "myfont.dat"))
    # A score file already there, so the start-up reads it as on every start but the first.
    subprocess.run([runner, "-"], input=b"wait 10\nquit\nwait 10\n", cwd=d, check=True, stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(d, "kalku3.dat"), os.path.join(d, "base.dat"))

    # The menu is complete by 20 ms of virtual time: a screenshot then and much later agree.
    for name, script in (("early", "wait 20\nshot early.png\n"), ("late", "wait 2000\nshot late.png\n")):
        with open(os.path.join(d, name + ".script"), "w") as f:
            f.write(script)
        subprocess.run([runner, name + ".script"], cwd=d, stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(os.path.join(d, "early.png"), "rb") as a, open(os.path.join(d, "late.png"), "rb") as b:
        if a.read() != b.read():
            raise SystemExit("the title menu is not complete after 20 ms of virtual time")
    with open(os.path.join(d, "menu.script"), "w") as f:
        f.write("wait 20\n")  # ends (code 124) right after the menu is drawn
    median, cmd = hyperfine([runner, "menu.script"], d, runs=20 if quick else 100, warmup=5, ignore_failure=True)
    figure("headless_start_to_menu", median * 1e3, "ms", cmd + "  # menu.script: 'wait 20'")

    # A whole optimal game, its name entry and the list, then Esc in the menu.
    game = harness.START_GAME + harness.solve(3) + "wait 1500\ntype Kiss Eva\npress Enter\nwait 200\n" \
        "press Space\nwait 300\n"
    virtual_s = script_ms(game) / 1000  # the program ends at the Esc that follows
    game += "press Esc\nwait 300\n"
    with open(os.path.join(d, "game.script"), "w") as f:
        f.write(game)
    shutil.copy(os.path.join(d, "base.dat"), os.path.join(d, "kalku3.dat"))
    check = subprocess.run([runner, "game.script"], cwd=d, capture_output=True)
    with open(os.path.join(d, "kalku3.dat"), "rb") as f:
        saved = f.read()
    if check.returncode != 0 or saved[1:9] != b"Kiss Eva" or saved[21] != 31:
        raise SystemExit("the benchmark game did not end with its result in the list (exit %d)" % check.returncode)
    median, cmd = hyperfine([runner, "game.script"], d, runs=10 if quick else 50, warmup=3,
                            prepare="cp base.dat kalku3.dat")
    figure("headless_game_wall", median * 1e3, "ms", cmd + "  # game.script: 31 moves, name, list, Esc")
    figure("headless_virtual_per_wall", virtual_s / median, "x",
           "%.2f virtual s of game.script / headless_game_wall" % virtual_s, goal=(">", 1000))


# ---- Many games: this build's runner beside the peer's -----------------------------------

def games_script(games):
    """The title menu, `games` optimal games each with a name typed and the list left, Esc."""
    game = "press 1\nwait 200\n" + harness.solve(3) + "wait 1500\ntype Kiss Eva\npress Enter\nwait 300\n" \
        "press Space\nwait 300\n"
    return harness.MENU + game * games + harness.END


def measured_run(argv, cwd):
    """One run: (wall s, processor s by schedstat, processor s by rusage). The schedstat figure
    is the sum over the process's threads, read while it is a zombie (its threads that ended
    before it are not among them: rusage counts those too)."""
    import time
    began = time.monotonic()
    p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - began
    ns = 0
    task = "/proc/%d/task" % p.pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "schedstat")) as f:
                ns += int(f.read().split()[0])
        except OSError:
            pass
    _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s ended with %d" % (shell_words(argv), os.waitstatus_to_exitcode(status)))
    return wall, ns / 1e9, usage.ru_utime + usage.ru_stime


def peak_rss_mb(argv, cwd):
    """The run's peak resident memory by GNU time, whose own small process is what the
    runner's starts from (a child of this Python would count the Python's memory)."""
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=True)
    return int(p.stderr.strip().splitlines()[-1]) / 1024


def syscalls_per_game(runner, script, cwd, games):
    """clone3/clone and fsync/fdatasync calls a game, counted by strace -f -c."""
    if shutil.which("strace") is None:
        return None
    out = os.path.join(cwd, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", out, "-e", "trace=clone,clone3,fsync,fdatasync", runner, script],
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {"clone": 0, "fsync": 0}
    with open(out) as f:
        for line in f:
            words = line.split()
            if len(words) >= 5 and words[-1] in ("clone", "clone3", "fsync", "fdatasync") and words[3].isdigit():
                counts["clone" if words[-1].startswith("clone") else "fsync"] += int(words[3])
    return {k: v / games for k, v in counts.items()}


def clear_list_files(d):
    """Takes away what a run left of the list in `d`: the list, the log, the older builds'
    lock, and the writer files, so that every run starts from an empty class folder."""
    for name in os.listdir(d):
        if name in ("kalku3.dat", "kalku3-naplo.csv", "kalku3.lck") or (
                name.startswith(("kalku3-e-", ".kalku3-")) and name.endswith((".txt", ".tmp"))):
            os.unlink(os.path.join(d, name))


def games_benchmarks(build, peer, quick):
    """This build's runner and the peer build's (the previous release's) on the same scripts of
    20, 200 and 1,000 games, interleaved run by run: the medians of wall and processor time,
    with min and max, and the peak memory of each."""
    runners = [("", os.path.join(build, "kalku3-headless"))]
    if peer:
        runners.append(("_peer", os.path.join(peer, "kalku3-headless")))
    say("\n== Many games: %s" % ", ".join(r for _, r in runners))
    d = work_dir()
    runs = 3 if quick else 11
    for games in (20, 200, 1000):
        script = os.path.join(d, "games%d.script" % games)
        with open(script, "w") as f:
            f.write(games_script(games))
        results = {suffix: [] for suffix, _ in runners}
        for i in range(runs + 1):  # the first round warms the caches up and is not counted
            for suffix, runner in runners:
                clear_list_files(d)
                r = measured_run([runner, script], d)
                if i > 0:
                    results[suffix].append(r)
        for suffix, runner in runners:
            rs = results[suffix]
            cmd = "(cd %s && %s)  # %d runs, interleaved with the other build's" % (
                d, shell_words([runner, os.path.basename(script)]), runs)
            for k, (name, unit, scale) in enumerate((("wall", "ms", 1e3), ("cpu_schedstat", "ms", 1e3),
                                                     ("cpu_rusage", "ms", 1e3))):
                values = sorted(r[k] * scale for r in rs)
                median = values[len(values) // 2]
                figure("games%d_%s%s" % (games, name, suffix), median, unit,
                       cmd + " median; min %.3f, max %.3f" % (values[0], values[-1]))
            clear_list_files(d)
            figure("games%d_peak_rss%s" % (games, suffix), peak_rss_mb([runner, script], d), "MB",
                   "(cd %s && /usr/bin/time -f %%M %s)" % (d, shell_words([runner, os.path.basename(script)])))
            if games == 1000:
                wall = sorted(r[0] for r in rs)[len(rs) // 2]
                figure("games_per_second%s" % suffix, games / wall, "1/s", cmd + " 1000 / median wall")
                calls = syscalls_per_game(runner, script, d, games)
                if calls is not None:
                    for what, n in calls.items():
                        figure("%s_per_game%s" % (what, suffix), n, "",
                               "strace -f -c -e trace=clone,clone3,fsync,fdatasync " + cmd)
    rss = {f[0]: f[1] for f in figures if f[0].startswith("games") and "peak_rss" in f[0]}
    if "games20_peak_rss" in rss and "games1000_peak_rss" in rss:
        figure("games_rss_1000_over_20", rss["games1000_peak_rss"] / rss["games20_peak_rss"], "x",
               "games1000_peak_rss / games20_peak_rss", goal=("<", 1.1))
    if peer and "games_per_second" in [f[0] for f in figures]:
        speed = {f[0]: f[1] for f in figures}
        figure("games_speed_vs_peer", speed["games_per_second"] / speed["games_per_second_peer"], "x",
               "games_per_second / games_per_second_peer", goal=(">", 1.0))
    shutil.rmtree(d)


# ---- The window host -----------------------------------------------------------------

WINDOW_GOALS = {
    "window_menu_wakeups": ("<", 0.01),  # no timed wake-up
    "window_move_cpu": ("<", 0.3),
    "window_move_xserver_cpu": ("<", 0.3),
    "window_move_cpu_full_screen": ("<", 1),
    "window_move_xserver_cpu_full_screen": ("<", 1),
    "window_key_to_screen_p99": ("<", 16.7),
    "host_key_to_present_p99": ("<", 16.7),
    "start_ratio": ("<", 0.7),
    "menu_vs_bare_sdl": ("<", 1.0),
    "window_peak_rss": ("<", 40),
    "window_clock_second_cpu": ("<", 0.1),
}


def window_benchmarks(build, quick, suffix_all="", kalku3=None):
    """The window host's figures; with `kalku3` (the peer build's window, its figures named
    with `suffix_all`) that program under this build's probe."""
    kalku3 = kalku3 or os.path.join(build, "kalku3")
    probe = os.path.join(build, "bench", "kalku3_window_probe")
    for exe in (kalku3, probe):
        if not os.path.exists(exe):
            say("\n== Window host: %s is missing: skipped" % exe)
            return
    peer = shutil.which("dosbox")
    bare = os.path.join(build, "bench", "kalku3_bare_sdl_window")
    peers = (["--peer", peer] if peer else []) + (["--sdl-peer", bare] if os.path.exists(bare) else [])
    if suffix_all:
        peers = []  # DOSBox and the bare window once, beside this build's
    runs = [
        # At scale 2 on a 1280 x 1024 screen: start-up beside DOSBox and a bare SDL2 window
        # (one poller for all three), waiting, moves, latency.
        ("1280x1024", ["--starts", "3" if quick else "10"] + peers, ""),
        # On a 1920 x 1080 screen under openbox (full screen needs a window manager): the
        # moves again after Alt+Enter, at full screen.
        ("1920x1080", ["--starts", "0", "--full-screen"], "_1080p"),
    ]
    for size, extra, suffix in runs:
        wm = "--full-screen" in extra
        say("\n== Window host (%s) on Xvfb %sx24%s" % (kalku3, size, " with openbox" if wm else ""))
        if wm and shutil.which("openbox") is None:
            say("  openbox is missing (apt-get install openbox): skipped")
            continue
        xvfb = XServer(size, window_manager=wm)
        display = xvfb.display
        try:
            d = work_dir()
            argv = [probe, kalku3, d, "--xserver", str(xvfb.pid), "--idle-seconds", "3" if quick else "10",
                    "--presses", "40" if quick else "200", "--move-blocks", "3" if quick else "12"] + extra
            env = dict(os.environ, DISPLAY=display)
            env.pop("WAYLAND_DISPLAY", None)
            cmd = "Xvfb -displayfd 3 -screen 0 %sx24 & %sDISPLAY=:N %s" % (
                size, "DISPLAY=:N openbox & " if wm else "", shell_words(argv).replace(str(xvfb.pid), "$XVFB_PID"))
            say("  $ " + cmd)
            p = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=1200)
            for line in p.stdout.splitlines():
                if line.startswith("#"):
                    say("    " + line)
            if p.returncode != 0:
                say("    the probe failed: " + p.stderr.strip())
                continue
            for line in p.stdout.splitlines():
                if line.startswith("figure "):
                    _, name, value, unit = line.split()[:4]
                    note = line.split("# ", 1)[1] if "# " in line else ""
                    figure(name + suffix + suffix_all, float(value), unit, cmd + "   # " + note,
                           goal=None if suffix_all else WINDOW_GOALS.get(name))
            shutil.rmtree(d)
        finally:
            xvfb.close()


def soak_benchmark(build, quick):
    say("\n== One class folder, many copies (bench/class_folder_soak.py)")
    if shutil.which("strace") is None:
        raise SystemExit("strace is missing (apt-get install strace)")
    argv = [sys.executable, os.path.join(HERE, "class_folder_soak.py"), build, "--rounds", "5" if quick else "100",
            "--copies", "30"]
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
    say(out.strip())
    result = dict(item.split("=") for item in out.strip().splitlines()[-1].split()[1:])
    command = shell_words(argv)
    figure("soak: results lost", float(result["lost"]), "", command, ("<", 0.5))
    figure("soak: runs not ending with 0", float(result["failed"]), "", command, ("<", 0.5))
    figure("soak: slowest copy, start to end", float(result["slowest"]), "s", command)


def class_year_benchmark(build, quick):
    say("\n== A class's year in one class folder (bench/class_year_bench.cpp)")
    exe = os.path.join(build, "bench", "kalku3_class_year_bench")
    argv = [exe, "--runs", "5" if quick else "21"]
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
    say(out.strip())
    command = shell_words(argv)
    for line in out.splitlines():
        name, _, rest = line.partition(": ")
        if name in ("files after compaction", "bytes after compaction"):
            figure("class year: " + name, float(rest), "", command)
        elif name in ("start merge", "save"):
            parts = dict(p.strip().split(" ", 1) for p in rest.split(",")[:3])
            for key in ("median", "min", "max"):
                figure("class year: %s %s" % (name, key), float(parts[key].split()[0]), "ms", command)


def size_figures(build):
    say("\n== The programs' sizes (Release build)")
    for name, goal in (("kalku3", None), ("kalku3-headless", None)):
        path = os.path.join(build, name)
        if os.path.exists(path):
            figure(name.replace("-", "_") + "_bytes", os.path.getsize(path), "B", "stat -c %s " + path, goal=goal)


def table():
    say("\n== All figures (machine: %s)" % machine())
    say("%-40s %12s  %-4s  %-9s" % ("figure", "value", "unit", "goal"))
    for name, value, unit, goal, _ in figures:
        verdict = ""
        if goal:
            op, limit = goal
            ok = value < limit if op == "<" else value > limit
            verdict = "%s %g %s" % (op, limit, "met" if ok else "MISSED")
        say("%-40s %12.3f  %-4s  %s" % (name, value, unit, verdict))


def main():
    argv = sys.argv[1:]
    peer = None
    if "--peer" in argv:
        at = argv.index("--peer")
        if at + 1 >= len(argv):
            raise SystemExit(__doc__)
        peer = os.path.abspath(argv[at + 1])
        del argv[at:at + 2]
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 1:
        raise SystemExit(__doc__)
    build = os.path.abspath(args[0])
    quick = "--quick" in argv
    say("kalku3 benchmarks, build %s%s, machine: %s" % (build, ", peer build %s" % peer if peer else "", machine()))
    size_figures(build)
    draw_benchmarks(build, quick)
    headless_benchmarks(build, quick)
    games_benchmarks(build, peer, quick)
    window_benchmarks(build, quick)
    if peer:
        window_benchmarks(build, quick, suffix_all="_peer", kalku3=os.path.join(peer, "kalku3"))
    soak_benchmark(build, quick)
    class_year_benchmark(build, quick)
    table()


if __name__ == "__main__":
    main()
