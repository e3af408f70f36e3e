#!/usr/bin/env python3
"""Runs every benchmark of kalku3 against one build and prints each figure with the command
that measured it, then a table of them all.

usage: bench/run_benchmarks.py BUILD_DIR [--quick]

  - the drawing benchmarks (BUILD/bench/kalku3_draw_bench, Google Benchmark);
  - the headless runner: start to the title menu (a script that ends just after the menu
    is drawn), and virtual seconds of play per wall second for a scripted 31-move game,
    medians over many runs by hyperfine;
  - the window host on a private Xvfb: start to the window's map and to the first frame
    that shows the title menu, processor use while idle in the menu and in a game, key-to-
    screen latency, peak resident memory (BUILD/bench/kalku3_window_probe).

--quick shortens the runs (for trying the script out; the figures are then rougher).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
os.environ.setdefault("KALKU3_SOURCE", SOURCE)
import harness  # noqa: E402  (its solve() and its script pieces)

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


# ---- The window host -----------------------------------------------------------------

def start_xvfb():
    for n in range(80, 100):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        log = open(os.path.join(tempfile.gettempdir(), "kalku3-bench-xvfb-%d.log" % n), "w")
        p = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                             stdout=log, stderr=log)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % n) or p.poll() is not None:
                break
            time.sleep(0.05)
        env = dict(os.environ, DISPLAY=":%d" % n)
        if p.poll() is None and subprocess.run(["xdotool", "getdisplaygeometry"], env=env,
                                               capture_output=True).returncode == 0:
            return p, ":%d" % n
        p.terminate()
        p.wait()
    raise SystemExit("could not start Xvfb on any of :80..:99")


def window_benchmarks(build, quick, variants):
    kalku3 = os.path.join(build, "kalku3")
    probe = os.path.join(build, "bench", "kalku3_window_probe")
    say("\n== Window host (%s) on Xvfb 1280x1024x24" % kalku3)
    for exe in (kalku3, probe):
        if not os.path.exists(exe):
            say("  %s is missing: skipped" % exe)
            return
    xvfb, display = start_xvfb()
    try:
        for label, extra_env in variants:
            d = work_dir()
            argv = [probe, kalku3, d, "--starts", "5", "--idle-seconds", "2" if quick else "10",
                    "--presses", "40" if quick else "200"]
            env = dict(os.environ, DISPLAY=display, **extra_env)
            env.pop("WAYLAND_DISPLAY", None)
            shown = " ".join("%s=%s" % kv for kv in extra_env.items())
            cmd = "DISPLAY=%s %s%s" % (display, shown + " " if shown else "", shell_words(argv))
            say("  %s\n  $ %s" % (label, cmd))
            p = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=600)
            for line in p.stdout.splitlines():
                if line.startswith("#"):
                    say("    " + line)
            if p.returncode != 0:
                say("    the probe failed: " + p.stderr.strip())
                continue
            suffix = "" if not extra_env else "_" + label.split()[0]
            goals = {"window_cpu_menu": ("<", 1), "window_cpu_game": ("<", 1), "window_peak_rss": ("<", 40)}
            for line in p.stdout.splitlines():
                if line.startswith("figure "):
                    _, name, value, unit = line.split()[:4]
                    figure(name + suffix, float(value), unit, cmd, goal=goals.get(name))
            shutil.rmtree(d)
    finally:
        xvfb.terminate()
        xvfb.wait()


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
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        raise SystemExit(__doc__)
    build = os.path.abspath(args[0])
    quick = "--quick" in sys.argv
    say("kalku3 benchmarks, build %s, machine: %s" % (build, machine()))
    draw_benchmarks(build, quick)
    headless_benchmarks(build, quick)
    window_benchmarks(build, quick, [
        ("as built", {}),
        # The same host with SDL's software renderer and no accelerated window surface:
        # shows what the OpenGL stack under Xvfb (Mesa's llvmpipe) costs.
        ("software renderer", {"SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0"}),
    ])
    table()


if __name__ == "__main__":
    main()
