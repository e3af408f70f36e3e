#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the runner's end-to-end tests and the golden screens against two builds and compares
every run of the key-script runner they make, byte for byte:
python3 tools/compare_runs.py BUILD_A BUILD_B

Each build's kalku3-headless is run through a recorder that keeps, for each run in order, its
arguments, its script, its exit code, its standard output and error, and every file it left
in its folder (the game log's time of day masked: it is the wall clock's; so are a class
folder's writer file's times, and its CRC with them). The two records
must be the same; the first difference is printed. A change inside the PC or a host that
must not change what the program does is checked with this: the previous build as BUILD_A,
the changed one as BUILD_B.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# The recorder that stands in for kalku3-headless: the real runner, then what it left.
RECORDER = r'''#!/usr/bin/env python3
import hashlib, json, os, re, subprocess, sys
import time
real, record = os.environ["COMPARE_RUNNER"], os.environ["COMPARE_RECORD"]
running = os.path.join(record, "running")
os.makedirs(running, exist_ok=True)
me = os.path.join(running, str(os.getpid()))
open(me, "w").close()
began = time.monotonic_ns()
together = len(os.listdir(running)) > 1
script = sys.stdin.buffer.read() if "-" in sys.argv[1:] else b""
p = subprocess.run([real] + sys.argv[1:], input=script, capture_output=True)
together = together or len(os.listdir(running)) > 1
sys.stdout.buffer.write(p.stdout); sys.stdout.flush()
sys.stderr.buffer.write(p.stderr); sys.stderr.flush()
files = {}
for root, _, names in os.walk("."):
    for name in names:
        path = os.path.join(root, name)
        try:
            data = open(path, "rb").read()
        except OSError as e:
            files[path] = "unreadable: %s" % e.strerror
            continue
        if name.lower().endswith("-naplo.csv"):
            data = re.sub(rb"\d{4}-\d\d-\d\d[ T]\d\d:\d\d(:\d\d)?", b"TIME", data)
        elif re.fullmatch(r"kalku3-e-.*\.txt", name.lower()):
            # A writer file: its times (made, each record's) are the wall clock's, and its CRC.
            data = re.sub(rb"\d{4}-\d\d-\d\d[ T]\d\d:\d\d(:\d\d)?", b"TIME", data)
            data = re.sub(rb"(?m)^(W\t[^\t\n]*\t[^\t\n]*\t)-?\d+", rb"\1MS", data)
            data = re.sub(rb"(?m)^([RL]\t[^\t\n]*\t)-?\d+", rb"\1MS", data)
            data = re.sub(rb"(?m)^(E\t\d+\t)[0-9a-f]{8}", rb"\1CRC", data)
        files[path] = hashlib.sha256(data).hexdigest()
os.unlink(me)
with open(os.path.join(record, "%020d-%d.json" % (began, os.getpid())), "w") as f:
    json.dump({"cwd": os.getcwd(), "began": began, "ended": time.monotonic_ns(), "together": together, "args": sys.argv[1:], "script": script.decode("utf-8", "replace"), "code": p.returncode,
               "stdout": p.stdout.decode("utf-8", "replace"), "stderr": p.stderr.decode("utf-8", "replace"),
               "files": files}, f, sort_keys=True)
sys.exit(p.returncode)
'''


# Tests that draw random games draw the same ones in both builds.
SEEDED = "import random\nrandom.seed(20240)\n"


def record(build, work):
    """The runs of the runner that the end-to-end tests and the golden screens make."""
    shim, runs, seeded = os.path.join(work, "build"), os.path.join(work, "runs"), os.path.join(work, "seeded")
    os.makedirs(shim)
    os.makedirs(runs)
    os.makedirs(seeded)
    with open(os.path.join(seeded, "sitecustomize.py"), "w") as f:
        f.write(SEEDED)
    for name in os.listdir(build):
        if name != "kalku3-headless":
            os.symlink(os.path.join(build, name), os.path.join(shim, name))
    with open(os.path.join(shim, "kalku3-headless"), "w") as f:
        f.write(RECORDER)
    os.chmod(os.path.join(shim, "kalku3-headless"), 0o755)
    env = dict(os.environ, KALKU3_BUILD=shim, KALKU3_SOURCE=SOURCE, COMPARE_RECORD=runs,
               COMPARE_RUNNER=os.path.join(build, "kalku3-headless"),
               PYTHONPATH=seeded + os.pathsep + os.path.join(SOURCE, "tests", "support"))
    for command in ([sys.executable, "-m", "unittest", "discover", "-s", os.path.join(SOURCE, "tests", "e2e")],
                    [sys.executable, os.path.join(HERE, "make_screenshots.py"), "--check", shim]):
        p = subprocess.run(command, env=env, capture_output=True, text=True)
        if p.returncode != 0:
            print("%s failed with %s:\n%s" % (" ".join(command[1:3]), build, p.stderr[-2000:]))
    out = []
    for name in sorted(n for n in os.listdir(runs) if n.endswith(".json")):
        with open(os.path.join(runs, name)) as f:
            out.append(json.load(f))
    # Copies run at the same moment on one folder (a test of the shared list) finish in any
    # order: every run in a folder where two runs overlapped counts as run together, and of
    # those only the scripts and exit codes are compared, in script order.
    shared = {r["cwd"] for r in out if r["together"]}
    for r in out:
        if any(o is not r and o["cwd"] == r["cwd"] and o["began"] < r["ended"] and r["began"] < o["ended"] for o in out):
            shared.add(r["cwd"])
    # A run's own temporary folder is named at random: only its place is compared.
    temp = re.escape(tempfile.gettempdir())
    masked = []
    for r in out:
        together = r["cwd"] in shared
        for key in ("cwd", "began", "ended", "together"):
            del r[key]
        r = json.loads(re.sub(temp + r"/[^/\s\"]+", "TMP", json.dumps(r)))
        r["together"] = together
        masked.append(r)
    alone = [r for r in masked if not r["together"]]
    together = sorted((r["script"], r["code"]) for r in masked if r["together"])
    return alone, together

def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="kalku3-compare-")
    try:
        a = record(os.path.abspath(sys.argv[1]), os.path.join(work, "a"))
        b = record(os.path.abspath(sys.argv[2]), os.path.join(work, "b"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    (a, a_together), (b, b_together) = a, b
    if len(a) != len(b):
        print("the builds ran the runner %d and %d times" % (len(a), len(b)))
        return 1
    if a_together != b_together:
        print("the runs made at the same moment differ in their scripts or exit codes")
        return 1
    for i, (x, y) in enumerate(zip(a, b)):
        for key in ("args", "script", "code", "stdout", "stderr", "files"):
            if x[key] != y[key]:
                print("run %d (script %s): %s differs:\n  %s\n  %s" % (
                    i, hashlib.sha256(x["script"].encode()).hexdigest()[:12], key,
                    json.dumps(x[key])[:600], json.dumps(y[key])[:600]))
                return 1
    print("%d runs of the runner, the same in both builds: exit codes, output, files (and %d run "
          "together, their exit codes)" % (len(a), len(a_together)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
