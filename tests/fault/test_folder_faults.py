# SPDX-License-Identifier: GPL-3.0-or-later
"""The list in a folder that others share or tamper with: links and leftovers planted as
kalku3.new (an older build's name, no longer made), two copies saving side by side, lists
this process may not read or write, a umask without the owner's write bit, a disk whose
fsync fails, and pipes or devices in place of the program's files. Whatever stands in the
folder, the program writes nothing but its own writer file and the two caches, never
through a link, and kalku3.dat is the old list or a new one, whole.

Uses the test kit's harness (tests/support/kalku3_test/harness.py) through test_score_file_faults (KALKU3_BUILD names the build)."""
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from test_score_file_faults import (BANNER, DISK_ERROR, END, GAME, MENU, NEW, NOBODY, OLD, PLAY, RUNNER,
                                    SAVE_FAILED, Case, as_nobody, describe, exists, fresh_dir, read, saved_whole,
                                    start)

HOMEWORK = b"my homework, not a list\n" * 20
DEFAULTS = (bytes([10]) + b"ismeretlen" + bytes(10) + bytes([0xE7, 3, 0xE7, 3])) * 10
ERROR_LINE = r"^Runtime error %d at [0-9A-F]{4}:[0-9A-F]{4}\.\n$"


def first_new_list():
    """The list the game script leaves where there was none."""
    d = fresh_dir(None)
    subprocess.run([RUNNER, "-"], input=GAME.encode(), cwd=d, capture_output=True, check=True)
    data = read(d)
    shutil.rmtree(d)
    return data


FIRST_NEW = first_new_list()


def runner(script, d, prefix=(), timeout=20, extra_env=None, errors=None):
    env = dict(os.environ)
    env.pop("KALKU3_FAULTS", None)
    env.update(extra_env or {})
    p = subprocess.run(list(prefix) + [RUNNER, "-"], input=script.encode(), cwd=d, env=env,
                       capture_output=True, timeout=timeout)
    if errors is not None:
        errors.append(p.stderr.decode("utf-8", "replace"))
    return p.returncode, p.stdout.decode("utf-8", "replace")


def planted(d):
    st = os.lstat(os.path.join(d, "kalku3.new"))
    return stat.S_IFMT(st.st_mode), st.st_size


def outside_file():
    """A file of the player's beside the run's folder, which nothing may write."""
    parent = tempfile.mkdtemp(prefix="kalku3-outside-")
    path = os.path.join(parent, "homework.txt")
    with open(path, "wb") as f:
        f.write(HOMEWORK)
    os.chmod(path, 0o644)
    return parent, path


def unchanged(path):
    st = os.stat(path)
    with open(path, "rb") as f:
        return f.read() == HOMEWORK and stat.S_IMODE(st.st_mode) == 0o644


class PlantedNewFile(Case):
    """Item by item, what another pupil (or a killed run) can leave as kalku3.new."""

    def plants(self, homework):
        def symlink(d):
            os.symlink(homework, os.path.join(d, "kalku3.new"))

        def dangling(d):
            os.symlink(os.path.join(os.path.dirname(homework), "nothing-yet"), os.path.join(d, "kalku3.new"))

        def hard_link(d):
            os.link(homework, os.path.join(d, "kalku3.new"))

        def fifo(d):
            os.mkfifo(os.path.join(d, "kalku3.new"))

        def read_only(d):
            with open(os.path.join(d, "kalku3.new"), "wb") as f:
                f.write(b"half a list")
            os.chmod(os.path.join(d, "kalku3.new"), 0o444)

        def another_users(d):
            read_only(d)
            os.chmod(os.path.join(d, "kalku3.new"), 0o600)
            os.chown(os.path.join(d, "kalku3.new"), NOBODY, NOBODY)

        return [("a link to the player's file", symlink), ("a dangling link", dangling),
                ("a hard link to the player's file", hard_link), ("a pipe", fifo),
                ("a stale read-only leftover", read_only), ("another user's leftover", another_users)]

    def test_whatever_stands_as_kalku3_new_the_save_writes_only_the_list(self):
        parent, homework = outside_file()
        for what, plant in self.plants(homework):
            if what == "another user's leftover" and os.geteuid() != 0:
                continue
            for first_start in (False, True):
                with self.subTest(what, first_start=first_start):
                    d = fresh_dir(None if first_start else OLD)
                    plant(d)
                    before = planted(d)
                    code, out = runner(GAME, d)
                    self.assertEqual(code, 0, out)
                    self.assertTrue(out.startswith(BANNER), out)
                    self.assertTrue(unchanged(homework), "%s: the player's file was written" % what)
                    self.assertFalse(os.path.lexists(os.path.join(os.path.dirname(homework), "nothing-yet")))
                    st = os.lstat(os.path.join(d, "kalku3.dat"))
                    self.assertTrue(stat.S_ISREG(st.st_mode) and st.st_nlink == 1, "%s: kalku3.dat is no list" % what)
                    self.assertEqual(stat.S_IMODE(st.st_mode) & 0o600, 0o600)
                    self.assertEqual(read(d), FIRST_NEW if first_start else NEW, "%s: kalku3.dat is not the new list" % what)
                    # An older build's leftover is left alone: the program's new list is its own.
                    self.assertEqual(planted(d), before, "%s: kalku3.new was changed" % what)
                    shutil.rmtree(d)
        shutil.rmtree(parent)

    def test_a_list_that_is_a_link_is_read_through_it_and_left_as_it_is(self):
        # A link at the list's name is someone's (a teacher's link to a share): it is read
        # as an older list, never written through and never replaced; the results go to the
        # writer files. A dangling one is said with its target, and the game plays.
        parent, homework = outside_file()
        with open(homework, "wb") as f:
            f.write(OLD)
        for target in (homework, os.path.join(parent, "unmounted", "kalku3.dat")):
            with self.subTest(dangling=target != homework):
                d = fresh_dir(None)
                os.symlink(target, os.path.join(d, "kalku3.dat"))
                errors = []
                code, out = runner(GAME, d, errors=errors)
                self.assertEqual(code, 0, out)
                with open(homework, "rb") as f:
                    self.assertEqual(f.read(), OLD, "the file the link pointed at was written")
                self.assertEqual(os.readlink(os.path.join(d, "kalku3.dat")), target)
                self.assertIn("kalku3.dat is a link to %s" % target, errors[0])
                self.assertEqual(errors[0].count("kalku3.dat is a link"), 1, errors[0])
                self.assertTrue(saved_whole(d), "the result was not saved")
                # Without the link, the folder's view is the list read through it, the result on top.
                os.remove(os.path.join(d, "kalku3.dat"))
                self.assertEqual(runner(MENU + END, d)[0], 0)
                if target == homework:
                    self.assertEqual(read(d)[25:], OLD[:225])
                self.assertEqual(read(d)[1:9], b"Kiss Eva")
                shutil.rmtree(d)
        shutil.rmtree(parent)


class TwoCopiesInOneFolder(Case):
    # A second copy with a name of its own, so either copy's list can be told apart.
    OTHER_PLAY = PLAY.replace("type Kiss Eva", "type Nagy Ado")

    def test_two_copies_saving_side_by_side_leave_a_whole_list(self):
        # The second copy starts with the first and is killed 0 to 6 ms later, in a bounded
        # loop: kalku3.dat is always one whole list, and the next start reads it.
        rng = random.Random(13)
        pairs = int(os.environ.get("KALKU3_PAIRS", "300"))
        outcomes = {}
        # The whole lists there can be: the old one, either copy's, or one copy's saved over
        # the list the other had saved before it started.
        lists = {OLD: "the old list"}
        for order in (("first",), ("second",), ("first", "second"), ("second", "first")):
            d0 = fresh_dir()
            for who in order:
                runner({"first": GAME, "second": self.OTHER_PLAY + END}[who], d0)
            lists[read(d0)] = " then ".join(order)
            shutil.rmtree(d0)
        with open(os.path.join(tempfile.gettempdir(), "kalku3-other.script"), "w") as f:
            f.write(self.OTHER_PLAY + END)
        for k in range(pairs):
            d = fresh_dir()
            first = start(GAME, d)
            second = subprocess.Popen([RUNNER, os.path.join(tempfile.gettempdir(), "kalku3-other.script")], cwd=d,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, 0.006))
            second.send_signal(signal.SIGKILL)
            codes = (first.wait(), second.wait())
            data = read(d)
            what = "pair %d (exit codes %s)" % (k, codes)
            self.assertEqual(codes[0], 0, what)
            self.assertIn(data, lists, "%s: kalku3.dat is %d bytes that are no whole list" % (what, len(data)))
            key = (lists[data], "second killed" if codes[1] else "second ended")
            outcomes[key] = outcomes.get(key, 0) + 1
            # The next start gives the whole view: the first copy's result always, the
            # second's when it ended.
            code, out = runner(MENU + END, d)
            self.assertEqual(code, 0, "%s, then a start: %s" % (what, out))
            after = read(d)
            self.assertIn(after, lists, what)
            self.assertIn(b"Kiss Eva", after, what)
            if codes[1] == 0:
                self.assertIn(b"Nagy Ado", after, what)
            shutil.rmtree(d)
        sys.stderr.write("\n  %d pairs: %s\n" % (pairs, sorted(outcomes.items())))


class ListsThisProcessMayNotWrite(Case):
    def test_a_list_this_process_may_not_read_or_write(self):
        nobody = as_nobody()
        if nobody is None:
            self.skipTest("root, and no setpriv to run as another user")
        root = os.geteuid() == 0
        # The read-only attribute (no write bit for its owner) ends the run with 103, as
        # under DOS, whoever runs it. Any other list is only a cache: one this process can
        # read is imported and replaced by the new view (a rename in the folder); one it
        # cannot read is left as it is. Either way the game plays and its result is saved.
        cases = [
            # what, who runs, the list's owner, its mode, exit code, the cache replaced
            ("the player's own, write only", "player", "player", 0o200, 0, False),
            ("the player's own, read only", "player", "player", 0o444, 103, False),
        ]
        if root:
            cases += [
                ("another user's, readable by all", "player", "root", 0o644, 0, True),
                ("another user's, private", "player", "root", 0o600, 0, False),
                # Root reads and writes another user's list as the kernel lets it.
                ("another user's, seen by root", "root", "player", 0o644, 0, True),
                ("another user's, private, seen by root", "root", "player", 0o600, 0, True),
            ]
        ids = {"player": NOBODY if root else os.geteuid(), "root": 0}
        for what, runs_as, owner, mode, want_code, replaced in cases:
            with self.subTest(what):
                d = fresh_dir()
                if runs_as == "player" and root:
                    for path in (d, os.path.join(d, "myfont.dat")):
                        os.chown(path, NOBODY, NOBODY)
                list_path = os.path.join(d, "kalku3.dat")
                if root:
                    os.chown(list_path, ids[owner], ids[owner])
                os.chmod(list_path, mode)
                code, out = runner(GAME, d, prefix=nobody if runs_as == "player" else [])
                self.assertEqual(code, want_code, out)
                if code:
                    self.assertRegex(out, ERROR_LINE % 103)
                else:
                    self.assertTrue(saved_whole(d), "%s: the result was not saved" % what)
                st = os.stat(list_path)
                if replaced:
                    self.assertEqual(read(d), NEW, "%s: the list is not the new view" % what)
                else:
                    self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (ids[owner], mode))
                    os.chmod(list_path, 0o644)
                    self.assertEqual(read(d), OLD, "%s: the list was written" % what)
                shutil.rmtree(d)


class Umask(Case):
    def test_a_umask_without_owner_write_never_wedges_the_folder(self):
        for umask in (0o277, 0o777):
            with self.subTest(umask=oct(umask)):
                d = fresh_dir(None)
                prefix = ["sh", "-c", 'umask %o && exec "$0" "$@"' % umask]
                for k, script in enumerate((MENU + END, GAME, MENU + END)):
                    code, out = runner(script, d, prefix=prefix)
                    self.assertEqual(code, 0, "run %d: %s" % (k, out))
                    mode = stat.S_IMODE(os.stat(os.path.join(d, "kalku3.dat")).st_mode)
                    self.assertEqual(mode & 0o600, 0o600, "run %d left kalku3.dat at %o" % (k, mode))
                    self.assertFalse(exists(d, "kalku3.new"))
                self.assertEqual(read(d), FIRST_NEW)
                shutil.rmtree(d)


@unittest.skipUnless(shutil.which("strace"), "needs strace to make fsync fail")
class FailingFsync(Case):
    def strace(self, when):
        return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                "inject=fsync:error=EIO:when=%s" % when]

    def test_a_failed_fsync_is_a_failed_save(self):
        cases = [
            # what, the list at the start, which fsync fails, exit code, kalku3.dat after. A
            # save whose commit fails is said (162: the critical general failure), also when
            # its writer file was made but the folder could not be committed after it (the file
            # goes again). A cache that cannot be committed fails nothing.
            ("the save's writer file", OLD, "1", 162, OLD),
            ("the save's folder, after its writer file", OLD, "2", 162, OLD),
            ("the cache after the save", OLD, "3", 0, OLD),
            ("the first start's cache", None, "1", 0, FIRST_NEW),
        ]
        for what, score_file, when, code, want in cases:
            with self.subTest(what):
                d = fresh_dir(score_file)
                # LeakSanitizer, in a sanitizer build, cannot work under a tracer.
                leaks_off = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
                got, out = runner(GAME, d, prefix=self.strace(when), extra_env=leaks_off)
                self.assertEqual(got, code, out)
                self.assertEqual(saved_whole(d), code == 0, what)
                if code:
                    self.assertRegex(out, SAVE_FAILED % DISK_ERROR)
                elif code:
                    self.assertRegex(out, ERROR_LINE % code)
                else:
                    self.assertTrue(out.startswith(BANNER), out)
                if want is None:
                    self.assertFalse(exists(d, "kalku3.dat"))
                else:
                    self.assertEqual(read(d), want, describe(read(d)))
                self.assertFalse(exists(d, "kalku3.new"), "the failed save left kalku3.new")
                shutil.rmtree(d)


class NotRegularFiles(Case):
    def test_a_pipe_or_device_in_place_of_a_file_never_blocks(self):
        def fifo(name):
            return lambda d: (os.path.exists(os.path.join(d, name)) and os.remove(os.path.join(d, name)),
                              os.mkfifo(os.path.join(d, name)))

        def device(name):
            return lambda d: (os.path.exists(os.path.join(d, name)) and os.remove(os.path.join(d, name)),
                              os.symlink("/dev/zero", os.path.join(d, name)))

        not_found = " ■ File MYFONT.DAT not found in current directory !\n"
        cases = [
            # what, the change, exit code, what the output is
            ("a pipe as the glyph file", fifo("myfont.dat"), 0, not_found),
            ("a link to a device as the glyph file", device("myfont.dat"), 0, not_found),
            # A list that is no file is no source and is left as it is; the game plays.
            ("a pipe as the list", fifo("kalku3.dat"), 0, "^" + re.escape(BANNER)),
            ("a link to a device as the list", device("kalku3.dat"), 0, "^" + re.escape(BANNER)),
        ]
        for what, how, code, output in cases:
            with self.subTest(what):
                d = fresh_dir()
                how(d)
                got, out = runner(GAME, d, timeout=10)
                self.assertEqual(got, code, out)
                if output.startswith("^"):
                    self.assertRegex(out, output)
                else:
                    self.assertEqual(out, output)
                name = "myfont.dat" if "glyph" in what else "kalku3.dat"
                self.assertFalse(stat.S_ISREG(os.lstat(os.path.join(d, name)).st_mode), "%s was replaced" % name)
                self.assertFalse(exists(d, "kalku3.new"))
                shutil.rmtree(d)


if __name__ == "__main__":
    unittest.main()
