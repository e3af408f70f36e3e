# SPDX-License-Identifier: GPL-3.0-or-later
"""Soak of one class folder: rounds of COPIES copies of the headless runner started at once on
one empty folder, each playing a whole game with a result of its own (the same moves, a
different number of seconds) and saving at its end, every commit (fsync) slowed by a delay
of 0 to 100 ms chosen for each copy (strace). After each round the list must hold the ten
best of the round's results, in order; a missing one is a result lost. Prints the results
lost, the copies that ended with another code than 0, and the slowest copy (start to end:
its game takes milliseconds in virtual time, the rest is its load and save).

    python3 bench/class_folder_soak.py BUILD [--rounds N] [--copies N] [--no-locks]

--no-locks makes every lock call fail as on a share without locks (strace injects ENOLCK
into fcntl): then only the merge before the rename stands between two saves."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--copies", type=int, default=30)
    parser.add_argument("--no-locks", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.environ["KALKU3_BUILD"] = os.path.abspath(args.build)
    from kalku3_test.harness import START_GAME, solve  # noqa: E402 (reads KALKU3_BUILD)

    runner = os.path.join(os.path.abspath(args.build), "kalku3-headless")
    glyphs = os.path.join(HERE, "..", "data", "myfont.dat")
    rng = random.Random(args.seed)
    names = ["Tanulo %s%s" % (chr(65 + k // 26), chr(97 + k % 26)) for k in range(args.copies)]

    def script(k):
        # Copy k waits k seconds in its game before the first move: its result is 31 moves
        # and k seconds more than copy 0's. Whether or not it qualifies, the keys end the run:
        # a sorry screen takes the first letter, the menu ignores the rest.
        game = START_GAME + "wait %d\n" % (1000 * k + 100) + solve(3)
        return game + "wait 1500\ntype %s\npress Enter\nwait 200\npress Space\nwait 300\npress Esc\nwait 300\n" % names[k]

    env = dict(os.environ)
    env.pop("KALKU3_FAULTS", None)
    lost = failed = 0
    slowest = 0.0
    began = time.monotonic()
    for r in range(args.rounds):
        d = tempfile.mkdtemp(prefix="kalku3-soak-")
        shutil.copy(glyphs, os.path.join(d, "myfont.dat"))
        procs = []
        for k in range(args.copies):
            command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fcntl",
                       "-e", "inject=fsync:delay_enter=%d" % rng.randrange(0, 100001)]
            if args.no_locks:
                command += ["-e", "inject=fcntl:error=ENOLCK"]
            p = subprocess.Popen(command + [runner, "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, cwd=d, env=env)
            procs.append((p, time.monotonic()))
            p.stdin.write(script(k).encode())
            p.stdin.close()
        for p, t0 in procs:
            code = p.wait(300)
            slowest = max(slowest, time.monotonic() - t0)
            failed += code != 0
        with open(os.path.join(d, "kalku3.dat"), "rb") as f:
            data = f.read()
        kept = [data[25 * i + 1:25 * i + 1 + data[25 * i]].decode("cp437") for i in range(10)] if len(data) == 250 else []
        want = names[:10]
        round_lost = sum(1 for name in want if name not in kept)
        if kept[:10] != want and round_lost == 0:
            round_lost = 1  # all there but out of order: a list that is not the ranking
        lost += round_lost
        shutil.rmtree(d)
        if round_lost or (r + 1) % 10 == 0:
            print("round %d: %d results lost so far, %d failed runs, slowest copy %.2f s" % (r + 1, lost, failed,
                                                                                               slowest), flush=True)
    print("soak: %d rounds of %d copies%s, fsync slowed 0-100 ms: %d results lost, %d runs ended with another "
          "code than 0, slowest copy %.2f s (start to end), %.0f s in all"
          % (args.rounds, args.copies, " without locks" if args.no_locks else "", lost, failed, slowest,
             time.monotonic() - began))
    print("RESULT lost=%d failed=%d slowest=%.3f" % (lost, failed, slowest))


if __name__ == "__main__":
    main()
