# SPDX-License-Identifier: GPL-3.0-or-later
"""The score file under faults: a full disk (the runner's injected budget, and a real full
tmpfs where one can be mounted), the process killed during the save, a read-only file, a
read-only directory, the file replaced by a directory, before the start and while a game
is played. Each time the list on the disk is the previous one, intact, or the new one,
complete (250 bytes, exactly the old or the new table): never a short or mixed file, and
the program ends through its own path (0, or the run-time error that the start-up leaves
pending, with its line).

The list is a view of the folder's writer files (kalku3-e-*.txt): a save writes one new
writer file, create-only and committed, and then rewrites kalku3.dat as a cache (a temp
file renamed over it). A writer file torn by a kill is skipped by every reader; the next run
must work, and give the new list exactly when the save's writer file is whole.

Uses the test kit's harness (tests/support/kalku3_test/harness.py) (KALKU3_BUILD names the build with kalku3-headless)."""
import atexit
import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from kalku3_test.harness import END, GLYPH_FILE, MENU, RUNNER as BUILT_RUNNER, START_GAME, run, solve


def for_every_account(*paths):
    """Copies of the build's files in a folder any account may enter and run them from: a
    clone may sit in a folder others cannot enter (/root, a private mktemp folder), and the
    tests run the programs as other users too. The copies go when the tests end."""
    folder = tempfile.mkdtemp(prefix="kalku3-bin-")
    os.chmod(folder, 0o755)
    atexit.register(shutil.rmtree, folder, True)
    copies = []
    for path in paths:
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copy(path, copy)
        os.chmod(copy, 0o755)
        copies.append(copy)
    return copies


RUNNER, = for_every_account(BUILT_RUNNER)


def record(name, moves, seconds):
    raw = name.encode("ascii")
    return bytes([len(raw)]) + (raw + bytes(20))[:20] + struct.pack("<hH", moves, seconds)


OLD = b"".join(record("Anna%d" % k, 40 + k, 100) for k in range(10))
# A whole game good enough for rank 1, its name, the list, then Esc in the menu: the save.
PLAY = START_GAME + solve(3) + "wait 1500\ntype Kiss Eva\npress Enter\nwait 200\npress Space\nwait 300\n"
GAME = PLAY + END
# The same, with the list looked at many times before the end: the same save, some more
# milliseconds between the load and the save for a test to step in.
LONG_GAME = PLAY + "press 2\nwait 100\npress Space\nwait 100\n" * 60 + END
REST = MENU + END  # a run that only starts, shows the menu and ends (and saves)
BANNER = "\n   Kalkulonia 3 - Hanoi torony (v.1999.4.22)\n"
NOBODY = 65534
# The banner's five lines, then the one line that says the save failed, and why.
SAVE_FAILED = r"^\n   Kalkulonia 3 - Hanoi torony .*\n.*\n.*\n\nHiba a névsor mentésénél \(kalku3\.dat\): %s !\n$"
DISK_FULL, NO_RIGHT, DISK_ERROR = "betelt a lemez", "nincs írási jog a mappában vagy a fájlra", "lemezhiba"


def fresh_dir(score_file=OLD):
    d = tempfile.mkdtemp(prefix="kalku3-fault-")
    shutil.copy(GLYPH_FILE, os.path.join(d, "myfont.dat"))
    if score_file is not None:
        with open(os.path.join(d, "kalku3.dat"), "wb") as f:
            f.write(score_file)
    return d


def read(d, name="kalku3.dat"):
    with open(os.path.join(d, name), "rb") as f:
        return f.read()


def exists(d, name):
    return os.path.lexists(os.path.join(d, name))


def writer_files(d):
    return sorted(n for n in os.listdir(d) if n.startswith("kalku3-e-") and n.endswith(".txt"))


def saved_whole(d):
    """True when a whole writer file holds the game's result (Kiss Eva)."""
    for name in writer_files(d):
        text = read(d, name)
        body, _, last = text[:-1].rpartition(b"\n")
        if last.startswith(b"E\t") and last.split(b"\t")[2] == b"%08x" % zlib.crc32(body + b"\n") \
                and b"Kiss Eva".hex().encode() in text:
            return True
    return False


def describe(data):
    if data == OLD:
        return "the old list"
    if data == NEW:
        return "the new list"
    return "%d bytes that are neither list" % len(data)


def new_list():
    """The list the game script saves over OLD, from a run without faults."""
    d = fresh_dir()
    r = run(GAME, directory=d)
    assert r.code == 0, (r.code, r.stdout, r.stderr)
    data = read(d)
    shutil.rmtree(d)
    assert data != OLD and data[1:9] == b"Kiss Eva" and struct.unpack("<h", data[21:23])[0] == 31, data[:25]
    return data


NEW = new_list()


def as_nobody():
    """The command prefix that runs the runner without root's powers over permissions, or
    None when that cannot be had (a read-only directory means nothing to root)."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        return None
    probe = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                            RUNNER, "-"], input=b"bad command\n", capture_output=True)
    if probe.returncode != 2:  # the runner must be reachable and runnable for nobody
        return None
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def give_to_nobody(d):
    if os.geteuid() == 0:
        for path in [d] + [os.path.join(d, n) for n in os.listdir(d)]:
            os.chown(path, NOBODY, NOBODY)


class Inotify:
    """The directory's file events, through the kernel's inotify (no tracing of the process)."""
    ATTRIB, CLOSE_WRITE, CLOSE_NOWRITE, CREATE, MODIFY, MOVED_TO = 0x4, 0x8, 0x10, 0x100, 0x2, 0x80

    def __init__(self, directory):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = self.ATTRIB | self.CLOSE_WRITE | self.CLOSE_NOWRITE | self.CREATE | self.MODIFY | self.MOVED_TO
        if self.libc.inotify_add_watch(self.fd, directory.encode(), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def wait_for(self, mask, name, proc, timeout=10.0):
        """Blocks until `name` has one of the `mask` events; False when the process ended first."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.01)
            if not ready:
                if proc.poll() is not None:
                    return False
                continue
            buf = os.read(self.fd, 65536)
            pos = 0
            while pos < len(buf):
                _, ev_mask, _, length = struct.unpack_from("iIII", buf, pos)
                ev_name = buf[pos + 16:pos + 16 + length].rstrip(b"\0").decode()
                pos += 16 + length
                if ev_mask & mask and (ev_name == name or (name.endswith("-") and ev_name.startswith(name))):
                    return True
        raise AssertionError("no event on %s within %s s" % (name, timeout))

    def close(self):
        os.close(self.fd)


def spin_us(us):
    end = time.perf_counter_ns() + us * 1000
    while time.perf_counter_ns() < end:
        pass


def stop(proc):
    """SIGSTOP, and back only once the process has stopped (the signal is taken asynchronously)."""
    proc.send_signal(signal.SIGSTOP)
    for _ in range(10000):
        with open("/proc/%d/stat" % proc.pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] in ("T", "t"):
                return
        time.sleep(0.0005)
    raise AssertionError("the runner did not stop")


def start(script_text, d, prefix=()):
    path = os.path.join(d, "run.script")
    with open(path, "w") as f:
        f.write(script_text)
    env = dict(os.environ)
    env.pop("KALKU3_FAULTS", None)
    return subprocess.Popen(list(prefix) + [RUNNER, "--writer", "fault", path], cwd=d, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


class Case(unittest.TestCase):
    def assert_intact_or_new(self, d, what):
        data = read(d)
        self.assertIn(data, (OLD, NEW), "%s: kalku3.dat is %s" % (what, describe(data)))
        return data

    def assert_next_run_works(self, d, data, what):
        """A run after the fault starts, shows the menu and ends with 0; the list it leaves is
        the new one exactly when the save's writer file is whole (a kill after its commit
        and before the cache's rename leaves the old cache, which the next start rebuilds)."""
        r = run(REST, directory=d)
        self.assertEqual(r.code, 0, "%s, then a normal run: %s" % (what, r.stdout))
        self.assertEqual(read(d), NEW if saved_whole(d) else OLD, "%s, then a normal run" % what)
        self.assertFalse(exists(d, "kalku3.new"), "%s, then a normal run left kalku3.new" % what)


class FullDisk(Case):
    def test_a_full_disk_during_the_save_keeps_the_old_list_or_writes_the_new_one_whole(self):
        # The budget is what the disk takes from the start; the load writes nothing when the
        # list is there, so it is all the save's.
        # A save the disk cannot take whole is said after the banner and ends with 101.
        cases = [(0, OLD), (1, OLD), (24, OLD), (25, OLD), (125, OLD), (249, OLD), (250, NEW), (251, NEW),
                 (100000, NEW)]
        for budget, want in cases:
            with self.subTest(budget=budget):
                d = fresh_dir()
                r = run(GAME, directory=d, env={"KALKU3_FAULTS": "diskfull=%d" % budget})
                if want == OLD:
                    self.assertEqual(r.code, 101, r.stdout)
                    self.assertRegex(r.stdout, SAVE_FAILED % DISK_FULL)
                else:
                    self.assertEqual(r.code, 0, r.stdout)
                    self.assertTrue(r.stdout.startswith(BANNER), r.stdout)
                self.assertEqual(read(d), want, describe(read(d)))
                self.assertFalse(exists(d, "kalku3.new"), "the failed save left kalku3.new")
                shutil.rmtree(d)

    def test_a_failing_disk_ends_at_the_glyph_file_and_leaves_the_list(self):
        d = fresh_dir()
        r = run(GAME, directory=d, env={"KALKU3_FAULTS": "diskfailure"})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.stdout, " ■ File MYFONT.DAT not found in current directory !\n")
        self.assertEqual(read(d), OLD)
        shutil.rmtree(d)

    def test_a_full_disk_at_the_first_start_fails_only_the_save(self):
        # The first start writes nothing through the program's DOS (the list is the folder's
        # view): the disk's budget is all the save's, which says it failed.
        for budget in (0, 100, 249):
            with self.subTest(budget=budget):
                r = run(GAME, env={"KALKU3_FAULTS": "diskfull=%d" % budget})
                self.assertEqual(r.code, 101)
                self.assertRegex(r.stdout, SAVE_FAILED % DISK_FULL)

    def test_a_full_disk_at_the_first_start_leaves_no_short_list(self):
        # The defaults go through kalku3.new too: a full disk at the first start leaves no
        # short kalku3.dat that every later start would refuse with error 100.
        r = run(GAME, env={"KALKU3_FAULTS": "diskfull=100"})
        self.assertEqual(r.code, 101)
        if exists(r.dir, "kalku3.dat"):
            self.assertEqual(len(read(r.dir)), 250, "the first start left a short kalku3.dat")
        self.assertEqual(run(REST, directory=r.dir).code, 0, "a start after the full disk")

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root to mount a tmpfs")
    def test_a_really_full_tmpfs_keeps_the_old_list(self):
        # A private mount namespace: the tmpfs goes away with the shell that mounted it.
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs -o size=64k tmpfs \"$1\"", "-", tempfile.gettempdir()],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: " + probe.stderr.decode().strip())
        cases = [
            # mount options, fill the free space first, the exit codes it may end with: the DOS
            # code of the failing step, a short write (101) or a create refused for no room (39)
            ("size=64k", True, {"101"}),          # no free block: kalku3.new is created, its bytes are refused
            ("nr_inodes=3", False, {"39", "101"}),  # no free inode: the lock file or kalku3.new cannot be made
        ]
        for options, fill, code in cases:
            with self.subTest(options=options, fill=fill):
                out = tempfile.mkdtemp(prefix="kalku3-fault-out-")
                mnt = tempfile.mkdtemp(prefix="kalku3-fault-mnt-")
                with open(os.path.join(out, "run.script"), "w") as f:
                    f.write(GAME)
                with open(os.path.join(out, "old.dat"), "wb") as f:
                    f.write(OLD)
                shell = """
                    set -e
                    mount -t tmpfs -o "$3" tmpfs "$1"
                    cp "$GLYPHS" "$1/myfont.dat"
                    cp "$2/old.dat" "$1/kalku3.dat"
                    if [ "$4" = fill ]; then dd if=/dev/zero of="$1/filler" bs=4096 2>/dev/null || true; fi
                    cd "$1"
                    set +e
                    "$RUNNER" "$2/run.script" > "$2/stdout" 2> "$2/stderr"
                    echo $? > "$2/code"
                    cp kalku3.dat "$2/kalku3.dat" 2>/dev/null
                    ls -a > "$2/listing"
                """
                env = dict(os.environ, GLYPHS=GLYPH_FILE, RUNNER=RUNNER)
                env.pop("KALKU3_FAULTS", None)
                subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", shell, "-", mnt, out,
                                options, "fill" if fill else "no"], env=env, check=True, timeout=60)
                with open(os.path.join(out, "code")) as f:
                    self.assertIn(f.read().strip(), code)
                with open(os.path.join(out, "stdout")) as f:
                    self.assertRegex(f.read(), SAVE_FAILED % DISK_FULL)
                self.assertEqual(read(out), OLD, describe(read(out)))
                with open(os.path.join(out, "listing")) as f:
                    self.assertNotIn("kalku3.new", f.read().split())
                shutil.rmtree(out)
                os.rmdir(mnt)


class KilledDuringTheSave(Case):
    # The save's steps as the directory sees them: its writer file created, written, closed
    # (after its fsync), the cache's temp file created, renamed over the list; a kill follows
    # each at delays from none to well past the program's end.
    WRITER = "kalku3-e-fault-1.txt"
    TRIGGERS = [
        (Inotify.CREATE, WRITER),
        (Inotify.MODIFY, WRITER),
        (Inotify.CLOSE_WRITE, WRITER),
        (Inotify.CREATE, ".kalku3-dat-"),
        (Inotify.MOVED_TO, "kalku3.dat"),
    ]
    DELAYS_US = [0, 0, 10, 30, 60, 100, 200, 400, 800, 1500, 3000, 6000, 12000, 25000]

    def kill_and_check(self, d, what, kill):
        proc = start(GAME, d)
        kill(proc)
        code = proc.wait()
        self.assertIn(code, (0, -signal.SIGKILL), what)
        data = self.assert_intact_or_new(d, what)
        left = not saved_whole(d) and bool(writer_files(d))
        self.assert_next_run_works(d, data, what)
        return code, data, left

    def test_a_kill_at_any_step_of_the_save_leaves_the_old_list_or_the_new_one(self):
        outcomes = {}
        for mask, name in self.TRIGGERS:
            for delay in self.DELAYS_US:
                d = fresh_dir()
                watch = Inotify(d)

                def kill(proc):
                    if watch.wait_for(mask, name, proc):
                        spin_us(delay)
                        proc.send_signal(signal.SIGKILL)

                what = "killed %d us after %s of %s" % (delay, {2: "a write", 4: "the attributes", 8: "the close",
                                                               0x80: "the rename", 0x100: "the creation"}[mask], name)
                code, data, left = self.kill_and_check(d, what, kill)
                watch.close()
                key = ("killed" if code else "ended", describe(data), "a torn writer file" if left else "")
                outcomes[key] = outcomes.get(key, 0) + 1
                shutil.rmtree(d)
        sys.stderr.write("\n  kills during the save: %s\n" % sorted(outcomes.items()))
        # Some kills did land before the save was whole (the old list in place; its writer
        # file torn or not yet made), and the later ones after its rename.
        self.assertTrue(any(k[:2] == ("killed", "the old list") for k in outcomes), outcomes)
        self.assertTrue(any(k[1] == "the new list" for k in outcomes), outcomes)

    def test_a_kill_at_spread_moments_of_a_whole_run_leaves_a_whole_list(self):
        # How long a run takes here, then kills spread over it and a little past it.
        times = []
        for _ in range(5):
            d = fresh_dir()
            t0 = time.perf_counter()
            start(GAME, d).wait()
            times.append(time.perf_counter() - t0)
            shutil.rmtree(d)
        length = sorted(times)[2]
        steps = 40
        for k in range(steps):
            at = length * 1.2 * k / steps
            d = fresh_dir()

            def kill(proc):
                time.sleep(at)
                proc.send_signal(signal.SIGKILL)

            self.kill_and_check(d, "killed %.2f ms into a %.2f ms run" % (at * 1e3, length * 1e3), kill)
            shutil.rmtree(d)


# Changes made to a run's folder, before its start or while it plays.
def read_only_file(d):
    os.chmod(os.path.join(d, "kalku3.dat"), 0o444)


def directory(d):
    os.remove(os.path.join(d, "kalku3.dat"))
    os.mkdir(os.path.join(d, "kalku3.dat"))
    open(os.path.join(d, "kalku3.dat", "marker"), "w").close()


def read_only_dir(d):
    os.chmod(d, 0o555)


class Permissions(Case):
    def test_before_the_start(self):
        nobody = as_nobody()

        def read_only_dir_no_file(d):
            os.remove(os.path.join(d, "kalku3.dat"))
            os.chmod(d, 0o555)

        cases = [
            # what, how, needs a user without root's powers, exit code, what kalku3.dat is then
            ("a read-only file", read_only_file, False, 103, OLD),
            # A folder at the cache's name stays; the results go to the writer files.
            ("a directory for the file", directory, False, 0, "directory"),
            ("a read-only directory", read_only_dir, True, 5, OLD),
            ("a read-only directory without the file", read_only_dir_no_file, True, 5, None),
        ]
        for what, how, unprivileged, code, want in cases:
            with self.subTest(what):
                if unprivileged and nobody is None:
                    self.skipTest("root, and no setpriv to run as nobody: a read-only directory means nothing")
                d = fresh_dir()
                if unprivileged:
                    give_to_nobody(d)
                how(d)
                env = dict(os.environ)
                env.pop("KALKU3_FAULTS", None)
                p = subprocess.run((nobody if unprivileged else []) + [RUNNER, "-"], input=GAME.encode(), cwd=d,
                                   env=env, capture_output=True, timeout=60)
                out = p.stdout.decode()
                self.assertEqual(p.returncode, code, out)
                if code == 5:  # the failed save, said
                    self.assertRegex(out, SAVE_FAILED % NO_RIGHT)
                elif code:
                    self.assertRegex(out, r"^Runtime error %d at [0-9A-F]{4}:[0-9A-F]{4}\.\n$" % code)
                else:
                    self.assertTrue(out.startswith(BANNER), out)
                if want == "directory":
                    self.assertEqual(os.listdir(os.path.join(d, "kalku3.dat")), ["marker"])
                elif want is None:
                    self.assertFalse(exists(d, "kalku3.dat"))
                else:
                    self.assertEqual(read(d), want, describe(read(d)))
                self.assertFalse(exists(d, "kalku3.new"))
                os.chmod(d, 0o755)
                shutil.rmtree(d)

    def test_while_a_game_is_played(self):
        # The runner is stopped right after its start-up has read the list (the load opens
        # it for reading and writing, so its close is a "close after write"), the change is
        # made, and the runner goes on to play and save.
        nobody = as_nobody()

        def deleted(d):
            os.remove(os.path.join(d, "kalku3.dat"))

        def folder_deleted(d):
            for name in os.listdir(d):
                os.remove(os.path.join(d, name))
            os.rmdir(d)

        cases = [
            # The save sets the file's attributes to archive only before it writes, as DOS
            # lets it: a read-only list is replaced by the new one. A save that cannot be
            # made ends with access denied (5), said.
            ("made read-only", read_only_file, False, NEW, 0),
            # A folder at the cache's name stays; the save's writer file holds the results.
            ("replaced by a directory", directory, False, "directory", 0),
            ("its directory made read-only", read_only_dir, True, OLD, 5),
            ("deleted", deleted, False, NEW, 0),
            ("the whole folder deleted", folder_deleted, False, None, 3),
        ]
        for what, how, unprivileged, want, code in cases:
            with self.subTest(what):
                if unprivileged and nobody is None:
                    self.skipTest("root, and no setpriv to run as nobody: a read-only directory means nothing")
                for attempt in range(20):
                    d = fresh_dir()
                    if unprivileged:
                        give_to_nobody(d)
                    watch = Inotify(d)
                    proc = start(LONG_GAME, d, prefix=nobody if unprivileged else ())
                    self.assertTrue(watch.wait_for(Inotify.CLOSE_NOWRITE, "kalku3.dat", proc), "the list was not read")
                    stop(proc)
                    watch.close()
                    if not writer_files(d) and read(d) == OLD:
                        break  # stopped before the save, as wanted
                    proc.send_signal(signal.SIGCONT)
                    proc.wait()
                    shutil.rmtree(d)
                else:
                    self.fail("the runner could not be stopped between its load and its save")
                how(d)
                proc.send_signal(signal.SIGCONT)
                self.assertEqual(proc.wait(timeout=60), code, what)
                if want is None:  # the folder is gone: nothing to look at
                    continue
                if want == "directory":
                    self.assertEqual(os.listdir(os.path.join(d, "kalku3.dat")), ["marker"])
                else:
                    self.assertEqual(read(d), want, "the list %s during the game: %s" % (what, describe(read(d))))
                self.assertFalse(exists(d, "kalku3.new"), "kalku3.new left after the list was %s" % what)
                os.chmod(d, 0o755)
                shutil.rmtree(d)


if __name__ == "__main__":
    unittest.main()
