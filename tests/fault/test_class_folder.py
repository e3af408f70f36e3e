# SPDX-License-Identifier: GPL-3.0-or-later
"""One class folder, many pupils' copies: two real users on a setgid group folder with the
usual umask, a list renamed into place while a copy opens it, a copy stopped in the middle
of its save, and many copies starting at once on an empty folder. Every result saved is
kept, every file made is the class's to use, and nothing is lost silently.

Uses the test kit's harness (tests/support/kalku3_test/harness.py) through test_score_file_faults (KALKU3_BUILD names the build)."""
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from test_score_file_faults import END, MENU, OLD, PLAY, RUNNER, Case, for_every_account, fresh_dir, read  # noqa: E402

BUILD = os.environ.get("KALKU3_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
# The window host with the glyph file beside it, as in its build folder, where every pupil
# may run it.
WINDOW, _ = for_every_account(os.path.join(BUILD, "kalku3"), os.path.join(BUILD, "myfont.dat"))
CLASS_GID, ANNA, BELA = 60100, 60101, 60102
DEFAULTS = (bytes([10]) + b"ismeretlen" + bytes(10) + bytes([0xE7, 3, 0xE7, 3])) * 10


def names_in(data):
    return [data[25 * k + 1:25 * k + 1 + min(data[25 * k], 20)].decode("cp437") for k in range(10)]


def game_of(name):
    return PLAY.replace("type Kiss Eva", "type " + name) + END


def env_without_faults():
    env = dict(os.environ)
    env.pop("KALKU3_FAULTS", None)
    return env


def traced_env():
    """For a run under strace: LeakSanitizer, in a sanitizer build, cannot work under a tracer."""
    env = env_without_faults()
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def pupil(uid):
    """Runs a command as a pupil of the class: own user, the class as a supplementary group,
    Debian's default umask."""
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--groups=%d" % CLASS_GID, "sh", "-c",
            'umask 022 && exec "$0" "$@"']


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv for two pupils")
class TwoPupilsOneClassFolder(Case):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kalku3-class-")
        os.chown(self.folder, 0, CLASS_GID)
        os.chmod(self.folder, 0o2775)  # the recipe: the class's group, setgid, nothing per file
        self.addCleanup(shutil.rmtree, self.folder, True)

    def window_start(self, uid):
        """The window host as the pupil, with no display: it makes the folder ready (the copy of
        the glyph file) and ends with 1; its standard error says what it found."""
        env = {k: v for k, v in env_without_faults().items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        p = subprocess.run(pupil(uid) + [WINDOW, "--dir", self.folder], env=env, capture_output=True, text=True,
                           timeout=30)
        self.assertEqual(p.returncode, 1, p.stderr)
        return p.stderr

    def play(self, uid, name):
        p = subprocess.run(pupil(uid) + [RUNNER, "-"], input=game_of(name).encode(), cwd=self.folder,
                           env=env_without_faults(), capture_output=True, timeout=60)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def test_every_pupil_plays_and_saves_and_every_file_is_the_classs(self):
        self.assertEqual(self.window_start(ANNA), "kalku3: no display found (neither DISPLAY nor WAYLAND_DISPLAY is "
                         "set); run kalku3-headless SCRIPT to play from a key script without a window\n")
        for uid, name in ((ANNA, "Anna"), (BELA, "Bela"), (ANNA, "Anna Ujra")):
            code, out = self.play(uid, name)
            self.assertEqual(code, 0, "%s: %s" % (name, out))
            # The other pupil's window finds nothing it cannot use, also after a new list.
            self.assertNotIn("cannot be both read and written", self.window_start(BELA if uid == ANNA else ANNA))
        self.assertEqual(names_in(read(self.folder))[:3], ["Anna", "Bela", "Anna Ujra"])
        for name in sorted(os.listdir(self.folder)):
            st = os.stat(os.path.join(self.folder, name))
            with self.subTest(name):
                self.assertEqual(st.st_gid, CLASS_GID)
                self.assertEqual(stat.S_IMODE(st.st_mode) & 0o060, 0o060, "%s is %o" % (name, st.st_mode))
        names = sorted(os.listdir(self.folder))
        writers = [n for n in names if n.startswith("kalku3-e-")]
        self.assertEqual([n for n in names if n not in writers], ["kalku3-naplo.csv", "kalku3.dat", "myfont.dat"])
        # Each pupil writes under a writer id of its own (the account's number where it has
        # no name), one file a save.
        self.assertEqual(len(writers), 3, writers)
        self.assertEqual(len({n.rsplit("-", 1)[0] for n in writers}), 2, writers)

    def test_a_file_the_pupil_cannot_use_is_said_at_the_start_naming_it_and_the_fix(self):
        self.window_start(ANNA)
        self.assertEqual(self.play(ANNA, "Anna")[0], 0)
        path = os.path.join(self.folder, "myfont.dat")
        os.chmod(path, 0o644)  # as an older copy, or a pupil's own chmod, left it
        said = self.window_start(BELA).split("\n")[0] + "\n"
        self.assertRegex(said, r"^kalku3: %s cannot be both read and written by this user \(owner %d, "
                         r"mode 0644\), so the game will not start; fix: chmod g\+rw '%s' .*\n$" % (path, ANNA, path))
        os.chmod(path, 0o664)
        # A list another pupil cannot write is only a view of the writer files: nothing is
        # said of it, and the other pupil's result is saved all the same.
        os.chmod(os.path.join(self.folder, "kalku3.dat"), 0o644)
        self.assertNotIn("kalku3.dat", self.window_start(BELA))
        self.assertEqual(self.play(BELA, "Bela")[0], 0)
        self.assertEqual(names_in(read(self.folder))[:2], ["Anna", "Bela"])


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv") and shutil.which("setfacl"),
                     "needs root, setpriv and setfacl")
class AccessAskedOfTheKernel(Case):
    """A teacher given the folder by an ACL alone (not in the class, not the owner) and root
    play and save in a pupil's folder: whether a file may be read and written is the
    kernel's answer, as for any program."""
    TEACHER = 60105

    def test_an_acl_teacher_and_root_play_and_save(self):
        for acl in ("access", "default"):
            with self.subTest(acl=acl):
                d = fresh_dir(OLD)
                for path in [d] + [os.path.join(d, n) for n in os.listdir(d)]:
                    os.chown(path, ANNA, ANNA)
                    os.chmod(path, 0o700 if path == d else 0o600)
                if acl == "access":
                    subprocess.run(["setfacl", "-m", "u:%d:rwx" % self.TEACHER, d], check=True)
                    for name in os.listdir(d):
                        subprocess.run(["setfacl", "-m", "u:%d:rw" % self.TEACHER, os.path.join(d, name)], check=True)
                else:
                    # The folder's default ACL gives the teacher every file made there, the
                    # copy of the glyph file among them.
                    subprocess.run(["setfacl", "-m", "u:%d:rwx,d:u:%d:rw" % (self.TEACHER, self.TEACHER), d],
                                   check=True)
                    for name in os.listdir(d):
                        path = os.path.join(d, name)
                        with open(path, "rb") as f:
                            data = f.read()
                        os.remove(path)
                        subprocess.run(["setpriv", "--reuid=%d" % ANNA, "--regid=%d" % ANNA, "--clear-groups", "sh",
                                        "-c", 'cat > "$0"', path], input=data, check=True)
                for who, prefix, name in (("the teacher", ["setpriv", "--reuid=%d" % self.TEACHER,
                                                           "--regid=%d" % self.TEACHER, "--clear-groups"], "Tanar"),
                                          ("root", [], "Root")):
                    p = subprocess.run(prefix + [RUNNER, "-"], input=game_of(name).encode(), cwd=d,
                                       env=env_without_faults(), capture_output=True, timeout=60)
                    self.assertEqual(p.returncode, 0, "%s: %s %s" % (who, p.stdout, p.stderr))
                    self.assertNotIn(b"not found", p.stdout, who)
                kept = names_in(read(d))
                self.assertEqual(kept[:2], ["Tanar", "Root"], kept)
                shutil.rmtree(d)


class TheListNeverTakenForMissing(Case):
    def test_a_list_renamed_into_place_while_a_copy_opens_it_is_read(self):
        # Another copy renames its new list over kalku3.dat again and again while this copy's
        # open of the list is held up after its check (strace delays the open): the file it
        # opens is not the one it checked, and it must look again, never take the defaults.
        other = OLD[25:] + OLD[:25]  # a whole list, told apart from OLD by its order
        script = MENU + "press 2\nwait 300\nshot list.png\npress Space\nwait 300\n" + END
        reference = fresh_dir(other)
        subprocess.run([RUNNER, "-"], input=script.encode(), cwd=reference, env=env_without_faults(), check=True,
                       capture_output=True)
        d = fresh_dir(other)
        stop = threading.Event()

        def saver():
            # Each list stays open a while, so that no new list takes the inode number of
            # the one just replaced (which would hide the change from the copy).
            kept = []
            while not stop.is_set():
                temp = os.path.join(d, "saver.new")
                with open(temp, "wb") as f:
                    f.write(other)
                kept.append(os.open(temp, os.O_RDONLY))
                os.rename(temp, os.path.join(d, "kalku3.dat"))
                if len(kept) > 64:
                    os.close(kept.pop(0))
                time.sleep(0.001)  # a busy class: a save every millisecond
            for fd in kept:
                os.close(fd)

        thread = threading.Thread(target=saver)
        thread.start()
        try:
            p = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-P", "kalku3.dat", "-e", "trace=openat",
                                "-e", "inject=openat:delay_enter=300000:when=1", RUNNER, "-"], input=script.encode(),
                               cwd=d, env=traced_env(), capture_output=True, timeout=60)
        finally:
            stop.set()
            thread.join()
        self.assertEqual(p.returncode, 0, p.stdout)
        with open(os.path.join(reference, "list.png"), "rb") as a, open(os.path.join(d, "list.png"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the list shown is not the list on disk")
        self.assertEqual(read(d), other)
        shutil.rmtree(reference)
        shutil.rmtree(d)

    @unittest.skipUnless(shutil.which("strace"), "needs strace to slow the commits")
    def test_many_copies_starting_on_an_empty_folder_all_end_well_with_a_whole_list(self):
        # A new class: sixty copies start at once on an empty folder, each making the first
        # list where none is and saving it at its end. None may read a half-made list or fail
        # to make one: every copy ends normally, and the list is the ten default rows.
        # Each commit takes 20 ms (strace delays fsync), so that the copies' first lists and
        # saves overlap.
        d = fresh_dir(None)
        slow = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=20000"]
        procs = [subprocess.Popen(slow + [RUNNER, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=d,
                                  env=traced_env()) for _ in range(60)]
        for p in procs:
            p.stdin.write((MENU + END).encode())
            p.stdin.close()
        for k, p in enumerate(procs):
            out = p.stdout.read().decode("utf-8", "replace")
            self.assertEqual(p.wait(60), 0, "copy %d: %s" % (k, out))
            p.stdout.close()
        self.assertEqual(read(d), DEFAULTS)
        # No game, no result: no writer file; no lock, no half-made cache left.
        self.assertEqual(sorted(os.listdir(d)), ["kalku3.dat", "myfont.dat"])
        shutil.rmtree(d)


@unittest.skipUnless(shutil.which("strace"), "needs strace to hold a copy inside its save")
class AStoppedCopy(Case):
    def test_a_copy_stopped_in_its_save_holds_up_and_loses_no_other_result(self):
        # The first copy's commit of its writer file takes 2 s, and it is stopped there: the
        # others neither wait for it nor lose anything to it, and what it leaves (a writer
        # file whole or torn) never stops a start.
        d = fresh_dir(OLD)
        mine = os.path.join(d, "kalku3-e-held-1.txt")
        held = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                                 "-e", "inject=fsync:delay_enter=2000000:when=1", RUNNER, "--writer", "held", "-"],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, cwd=d, env=traced_env())
        held.stdin.write(game_of("Anna").encode())
        held.stdin.close()
        runner = None
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(mine):
                self.assertLess(time.monotonic(), deadline, "the first copy never began its save")
                time.sleep(0.01)
            with open("/proc/%d/task/%d/children" % (held.pid, held.pid)) as f:
                runner = int(f.read().split()[0])
            os.kill(runner, signal.SIGSTOP)
            began = time.monotonic()
            others = [subprocess.Popen([RUNNER, "--writer", name.lower(), "-"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, cwd=d, env=env_without_faults())
                      for name in ("Bela", "Cili")]
            for p, name in zip(others, ("Bela", "Cili")):
                p.stdin.write(game_of(name).encode())
                p.stdin.close()
            for p in others:
                out = p.stdout.read().decode("utf-8", "replace")
                self.assertEqual(p.wait(60), 0, out)
                p.stdout.close()
            waited = time.monotonic() - began
        finally:
            if runner is not None:
                os.kill(runner, signal.SIGKILL)
            held.kill()
            held.wait(10)
        # The next start's view: both results saved meanwhile (Anna's too, if her file was
        # whole when she was killed; never reported saved), then the old list.
        p = subprocess.run([RUNNER, "-"], input=(MENU + END).encode(), cwd=d, env=env_without_faults(),
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0)
        kept = names_in(read(d))
        top = 3 if "Anna" in kept else 2
        self.assertEqual(sorted(kept[:top]), sorted(["Bela", "Cili"] + (["Anna"] if top == 3 else [])), kept)
        self.assertEqual(read(d)[25 * top:], OLD[:250 - 25 * top])
        self.assertLess(waited, 30)
        shutil.rmtree(d)


if __name__ == "__main__":
    unittest.main()
