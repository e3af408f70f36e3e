# SPDX-License-Identifier: GPL-3.0-or-later
"""Many copies saving into one class folder at the same instant, round after round: four
pupils' accounts with four umasks on a local setgid folder; two sshfs mounts of one folder
(a share without a common lock); copies killed at random moments of their saves, with the
caches emptied, cut or garbled between the rounds. The copies of a round are released at
one instant (a barrier: they all wait on one pipe, which is closed once every one is
waiting).

The counting rule, after every round, on the view the next start gives: a result is lost
if by the ranking rule it belongs in the top ten and is missing; every solved game is
exactly one line of the log; nothing is there twice; no start fails. The figures of each
scenario go to standard error.

Uses the test kit's harness through test_score_file_faults (KALKU3_BUILD names the build)."""
import csv
import io
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from test_score_file_faults import END, GLYPH_FILE, MENU, RUNNER, START_GAME, solve

ROUNDS = int(os.environ.get("KALKU3_RACE_ROUNDS", "30"))
COPIES = 20
CLASS_GID = 60200
ACCOUNTS = [(60201, 0o022), (60202, 0o002), (60203, 0o077), (60204, 0o027)]


def letters(n):
    """A number as capital letters, so a name never holds a digit."""
    out = ""
    while True:
        out = chr(ord("A") + n % 26) + out
        n //= 26
        if n == 0:
            return out


def game(name, seconds):
    """A whole game that takes about `seconds` (distinct for each game of a test, so the
    ranking never ties), its name, the list, and the end through the menu."""
    return (START_GAME + "wait %d\n" % (seconds * 1000) + solve(3) + "wait 1500\ntype %s\npress Enter\n"
            "wait 300\npress Space\nwait 300\n" % name + END)


def view_names(folder, runner_prefix=()):
    """The list and the log as the next start gives them (its start rebuilds the caches)."""
    p = subprocess.run(list(runner_prefix) + [RUNNER, "-"], input=(MENU + END).encode(), cwd=folder,
                       capture_output=True, timeout=60)
    assert p.returncode == 0, (p.returncode, p.stdout, p.stderr)
    with open(os.path.join(folder, "kalku3.dat"), "rb") as f:
        data = f.read()
    names = [data[25 * k + 1:25 * k + 1 + min(data[25 * k], 20)].decode("cp437") for k in range(10)]
    log = []
    path = os.path.join(folder, "kalku3-naplo.csv")
    if os.path.exists(path):
        with open(path, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(io.StringIO(f.read()), delimiter=";"))
        log = rows[1:]
    return names, log


class Barrier:
    """Children that wait on one pipe until it is closed: all are released at one instant."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kalku3-barrier-")
        os.chmod(self.dir, 0o755)
        self.path = os.path.join(self.dir, "gate")
        os.mkfifo(self.path, 0o644)
        # Held open for reading and writing, so the children's opens never block and their
        # reads end only when this last writer closes it.
        self.fd = os.open(self.path, os.O_RDWR)

    def wrap(self, command):
        return ["sh", "-c", 'cat "$0" > /dev/null; exec "$@"', self.path] + list(command)

    def release(self, procs):
        deadline = time.monotonic() + 30
        for p in procs:
            while not self.waiting(p.pid):
                if time.monotonic() > deadline or p.poll() is not None:
                    raise AssertionError("a copy never reached the barrier")
                time.sleep(0.005)
        os.close(self.fd)

    def waiting(self, pid):
        # The shell's cat holds the pipe open for reading.
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                children = f.read().split()
            for child in children:
                for fd in os.listdir("/proc/%s/fd" % child):
                    if os.readlink("/proc/%s/fd/%s" % (child, fd)) == self.path:
                        return True
        except OSError:
            pass
        return False

    def close(self):
        shutil.rmtree(self.dir, True)


class Race(unittest.TestCase):
    """The rounds and the counting; a scenario says where each copy runs and how."""

    def run_rounds(self, title, folders, prefix_of, kill=None, spoil=None, view_folder=None, view_prefix=(),
                   args_of=lambda c: ()):
        rng = random.Random(29)
        saved = {}      # name -> seconds, of each copy that ended normally (its save was done)
        killed = {}     # name -> seconds, of each copy killed
        figures = {"rounds": 0, "copies": 0, "ended": 0, "killed": 0, "lost": 0, "doubled": 0, "log lost": 0,
                   "log doubled": 0, "failed starts": 0}
        for r in range(ROUNDS):
            if spoil:
                spoil(rng, r)
            barrier = Barrier()
            procs = []
            for c in range(COPIES):
                # Each round's games are faster than every earlier one, so each round's
                # results compete for the top ten.
                seconds = (ROUNDS - r) * COPIES + c + 10
                name = "R%sC%s" % (letters(r), letters(c))
                script = os.path.join(barrier.dir, "%d.script" % c)
                with open(script, "w") as f:
                    f.write(game(name, seconds))
                os.chmod(script, 0o644)
                folder = folders[c % len(folders)]
                env = dict(os.environ)
                env.pop("KALKU3_FAULTS", None)
                procs.append((name, seconds, subprocess.Popen(
                    barrier.wrap(list(prefix_of(c)) + [RUNNER, *args_of(c), script]), cwd=folder, env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)))
            barrier.release([p for _, _, p in procs])
            if kill:
                kill(rng, [p for _, _, p in procs])
            for name, seconds, p in procs:
                code = p.wait(120)
                err = p.stderr.read().decode("utf-8", "replace")
                p.stderr.close()
                figures["copies"] += 1
                if code == -signal.SIGKILL:
                    figures["killed"] += 1
                    killed[name] = seconds
                elif code == 0:
                    figures["ended"] += 1
                    saved[name] = seconds
                else:
                    figures["failed starts"] += 1
                    self.fail("%s: round %d, %s ended with %d: %s" % (title, r, name, code, err))
            barrier.close()
            names, log = view_names(view_folder or folders[0], view_prefix)
            logged = [row[4] for row in log]
            present = set(names) | set(logged)
            candidates = dict(saved)
            candidates.update({n: s for n, s in killed.items() if n in present})
            best = sorted(candidates, key=lambda n: candidates[n])[:10]
            lost = [n for n in best if n not in names]
            doubled = len(names) - len(set(names))
            log_lost = [n for n in saved if logged.count(n) == 0]
            log_doubled = [n for n in set(logged) if logged.count(n) > 1]
            figures["rounds"] += 1
            figures["lost"] += len(lost)
            figures["doubled"] += doubled
            figures["log lost"] += len(log_lost)
            figures["log doubled"] += len(log_doubled)
            if lost or doubled or log_lost or log_doubled:
                # The folder as it was, for a look at what happened.
                kept = tempfile.mkdtemp(prefix="kalku3-race-failed-")
                shutil.copytree(view_folder or folders[0], os.path.join(kept, "folder"))
                title += " (the folder is kept in %s)" % kept
            self.assertEqual(lost, [], "%s: round %d lost %s (the list: %s)" % (title, r, lost, names))
            self.assertEqual(doubled, 0, "%s: round %d: %s" % (title, r, names))
            self.assertEqual(log_lost, [], "%s: round %d: the log lost %s" % (title, r, log_lost))
            self.assertEqual(log_doubled, [], "%s: round %d: the log has twice %s" % (title, r, log_doubled))
            self.assertTrue(all(len(row) == 10 for row in log), "%s: round %d: a torn log line" % (title, r))
        sys.stderr.write("\n  %s: %s\n" % (title, ", ".join("%s %d" % kv for kv in figures.items())))
        return figures


def new_folder(gid=None, mode=0o755):
    d = tempfile.mkdtemp(prefix="kalku3-race-")
    shutil.copy(GLYPH_FILE, os.path.join(d, "myfont.dat"))
    if gid is not None:
        os.chown(d, 0, gid)
        os.chown(os.path.join(d, "myfont.dat"), 0, gid)
        os.chmod(os.path.join(d, "myfont.dat"), 0o664)
    os.chmod(d, mode)
    return d


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv for four pupils")
class FourAccountsOneFolder(Race):
    def test_four_pupils_with_four_umasks_lose_and_double_nothing(self):
        d = new_folder(CLASS_GID, 0o2775)
        self.addCleanup(shutil.rmtree, d, True)

        def pupil(c):
            uid, umask = ACCOUNTS[c % len(ACCOUNTS)]
            return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--groups=%d" % CLASS_GID, "sh", "-c",
                    'umask %03o && exec "$0" "$@"' % umask]

        self.run_rounds("four accounts, one local folder", [d], pupil, view_prefix=pupil(0))


class KilledDuringSaves(Race):
    def round_length(self, d):
        """The median time of a round of copies released together, on a scratch copy of `d`."""
        times = []
        for _ in range(3):
            scratch = tempfile.mkdtemp(prefix="kalku3-race-")
            shutil.copy(os.path.join(d, "myfont.dat"), scratch)
            barrier = Barrier()
            script = os.path.join(barrier.dir, "game.script")
            with open(script, "w") as f:
                f.write(game("TIME", 100))
            procs = [subprocess.Popen(barrier.wrap([RUNNER, script]), cwd=scratch, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL) for _ in range(COPIES)]
            barrier.release(procs)
            began = time.monotonic()
            for p in procs:
                p.wait(60)
            times.append(time.monotonic() - began)
            barrier.close()
            shutil.rmtree(scratch, True)
        return sorted(times)[1]

    def test_copies_killed_at_random_moments_of_their_saves_lose_nothing_saved(self):
        d = new_folder()
        self.addCleanup(shutil.rmtree, d, True)

        # How long the round's copies take from their release to their end here: the kills
        # are spread over it, so that many land in the saves at its end.
        span = self.round_length(d)

        def kill(rng, procs):
            # Half the copies, each at its own moment of the round.
            chosen = rng.sample(procs, len(procs) // 2)
            moments = sorted(((rng.uniform(0.3 * span, 1.1 * span), p) for p in chosen), key=lambda m: m[0])
            began = time.monotonic()
            for at, p in moments:
                time.sleep(max(0.0, at - (time.monotonic() - began)))
                p.send_signal(signal.SIGKILL)

        def spoil(rng, r):
            # What an older or crashed copy may leave as the caches: nothing stops a start.
            what = r % 4
            for name in ("kalku3.dat", "kalku3-naplo.csv"):
                path = os.path.join(d, name)
                if what == 1:
                    open(path, "wb").close()
                elif what == 2 and os.path.exists(path):
                    with open(path, "rb") as f:
                        data = f.read()
                    with open(path, "wb") as f:
                        f.write(data[:rng.randrange(0, max(1, len(data)))])
                elif what == 3:
                    with open(path, "wb") as f:
                        f.write(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 249))))

        figures = self.run_rounds("kills during saves, spoilt caches", [d], lambda c: (), kill=kill, spoil=spoil)
        self.assertGreater(figures["killed"], 0)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("sshfs") and os.path.exists("/usr/sbin/sshd")
                     and os.path.exists("/dev/fuse"), "needs root, sshfs, openssh-server and /dev/fuse")
class TwoSshfsMounts(Race):
    """Debian's openssh-server on 127.0.0.1 (its own host key and configuration in a temp
    folder, a free port), one exported folder mounted twice with sshfs: two PCs that share
    a folder with no common lock."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kalku3-sshfs-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.export = new_folder()
        self.addCleanup(shutil.rmtree, self.export, True)
        key, host_key = os.path.join(self.tmp, "id"), os.path.join(self.tmp, "host")
        for path in (key, host_key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True)
        authorized = os.path.join(self.tmp, "authorized_keys")
        shutil.copy(key + ".pub", authorized)
        os.chmod(authorized, 0o600)
        self.port = free_port()
        config = os.path.join(self.tmp, "sshd_config")
        with open(config, "w") as f:
            f.write("ListenAddress 127.0.0.1\nPort %d\nHostKey %s\nAuthorizedKeysFile %s\nPidFile %s\n"
                    "PermitRootLogin prohibit-password\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                    "UsePAM no\nStrictModes no\nSubsystem sftp internal-sftp\nLogLevel ERROR\n"
                    % (self.port, host_key, authorized, os.path.join(self.tmp, "sshd.pid")))
        os.makedirs("/run/sshd", exist_ok=True)
        self.sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_sshd)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                break
            except OSError:
                self.assertLess(time.monotonic(), deadline, "sshd did not start")
                time.sleep(0.05)
        self.mounts = []
        for k in range(2):
            mount = tempfile.mkdtemp(prefix="kalku3-mnt%d-" % k)
            subprocess.run(["sshfs", "-p", str(self.port), "-o", "IdentityFile=%s" % key,
                            "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                            # Without its own caches, and the kernel's only briefly, as a
                            # class folder's mount must be (docs/files.md): with them, a mount
                            # sees what another one wrote up to 20 s late.
                            "-o", "LogLevel=ERROR", "-o", "cache=no", "-o", "attr_timeout=0",
                            "-o", "entry_timeout=0", "-o", "negative_timeout=0", "-o", "reconnect",
                            "root@127.0.0.1:%s" % self.export, mount], check=True, timeout=30)
            self.addCleanup(self.unmount, mount)
            self.mounts.append(mount)

    def stop_sshd(self):
        self.sshd.terminate()
        self.sshd.wait(10)

    def unmount(self, mount):
        subprocess.run(["fusermount3", "-u", "-z", mount], capture_output=True)
        subprocess.run(["umount", "-l", mount], capture_output=True)
        shutil.rmtree(mount, True)

    def test_two_mounts_of_one_folder_lose_and_double_nothing(self):
        # Each mount is a PC of its own: its copies write under the mount's writer id.
        self.run_rounds("two sshfs mounts of one folder", self.mounts, lambda c: (), view_folder=self.mounts[0],
                        args_of=lambda c: ("--writer", "pc%d-root" % (c % 2 + 1)))


if __name__ == "__main__":
    unittest.main()
