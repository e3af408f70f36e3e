# SPDX-License-Identifier: GPL-3.0-or-later
"""The headless runner and the site's server under hostile input: a closed standard output,
scripts that ask for unbounded work or are no scripts at all, bad lines holding terminal
controls, and a link inside the site flipped to a file outside it while it is served.

Uses the test kit's harness (tests/support/kalku3_test/harness.py) through test_score_file_faults (KALKU3_BUILD names the build,
KALKU3_SOURCE the source tree with tools/serve.mjs)."""
import http.client
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from test_score_file_faults import GAME, NEW, RUNNER, as_nobody, describe, exists, fresh_dir, read

SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
DAY = 24 * 60 * 60 * 1000


def clean_env():
    env = dict(os.environ)
    env.pop("KALKU3_FAULTS", None)
    return env


class ClosedOutput(unittest.TestCase):
    def test_a_closed_standard_output_changes_nothing_the_program_does(self):
        d = fresh_dir()
        path = os.path.join(d, "run.script")
        with open(path, "w") as f:
            f.write(GAME)
        read_end, write_end = os.pipe()
        os.close(read_end)  # nobody reads: the first line written meets a closed pipe
        p = subprocess.run([RUNNER, path], cwd=d, env=clean_env(), stdout=write_end, stderr=subprocess.PIPE,
                           timeout=20)
        os.close(write_end)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read(d), NEW, describe(read(d)))
        # The same through a shell's pipe into head, as a person would run it.
        shutil.rmtree(d)
        d = fresh_dir()
        with open(path := os.path.join(d, "run.script"), "w") as f:
            f.write(GAME)
        subprocess.run(["sh", "-c", '"$0" "$1" | head -c 1 > /dev/null', RUNNER, path], cwd=d, env=clean_env(),
                       timeout=20)
        self.assertEqual(read(d), NEW, describe(read(d)))
        shutil.rmtree(d)


class ScriptLimits(unittest.TestCase):
    def refused(self, args, d, script=None, prefix=()):
        p = subprocess.run(list(prefix) + [RUNNER] + args, input=script, cwd=d, env=clean_env(),
                           capture_output=True, timeout=10)
        return p.returncode, p.stderr.decode("utf-8", "replace")

    def test_work_a_script_asks_for_is_bounded_and_what_is_no_script_is_refused_at_once(self):
        d = fresh_dir(None)
        folder = tempfile.mkdtemp(prefix="kalku3-folder-")
        unreadable = os.path.join(folder, "secret.script")
        with open(unreadable, "w") as f:
            f.write("wait 10\n")
        os.chmod(unreadable, 0o000)
        nobody = as_nobody()
        os.chmod(folder, 0o755)
        cases = [
            # what, arguments, standard input, a prefix, the message
            ("a wait beyond a day", ["-"], b"wait 999999999999\n", (), r"line 1: wait takes a number of milliseconds, 0 to 86400000"),
            ("a wait of a day and a millisecond", ["-"], b"wait %d\n" % (DAY + 1), (), r"line 1: wait takes"),
            ("sixteen waits of a day", ["-"], b"wait %d\n" % DAY * 16, (), r"line 8: the script runs longer than a virtual week"),
            ("a day's wait is taken", ["-"], b"wait %d\nbad\n" % DAY, (), r"line 2: unknown command 'bad'"),
            ("a folder", [folder], None, (), r"is a folder, not a script"),
            ("a device without end", ["/dev/zero"], None, (), r"/dev/zero is longer than a script may be \(4 MiB\)"),
            ("a script too long", ["-"], b"wait 1\n" * (600 * 1024), (), r"standard input is longer than a script may be"),
            ("a line of text as long as a script may be", ["-"], b"type " + b"a" * (4 * 1024 * 1024 - 6) + b"\n", (),
             r"line 1: the script has more than a million key events"),
            ("a press of a million keys", ["-"], b"press" + b" A" * 500001 + b"\n", (),
             r"line 1: the script has more than a million key events"),
        ]
        if nobody is not None:
            cases.append(("a file that cannot be read", [unreadable], None, nobody,
                          r"cannot read .*secret\.script: Permission denied"))
        for what, args, script, prefix, message in cases:
            with self.subTest(what):
                t0 = time.monotonic()
                code, err = self.refused(args, d, script, prefix)
                self.assertEqual(code, 2, err)
                self.assertRegex(err, r"^kalku3-headless: .*" + message)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertLess(time.monotonic() - t0, 5, "refused, but only after a long time")
                self.assertFalse(exists(d, "kalku3.dat"), "the program started")
        # The longest of them held far less than the half gigabyte a 4 MiB line once took.
        self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 256 * 1024)
        shutil.rmtree(d)
        shutil.rmtree(folder)

    def test_a_runner_past_its_processor_time_ends_with_a_line(self):
        # A virtual week of a game, allowed a second of processor time (a limit lower than the
        # runner's own stays): the runner's line, exit code 2, instead of a kill.
        d = fresh_dir(None)
        week = b"press 1\n" + b"wait %d\n" % DAY * 6
        code, err = self.refused(["-"], d, week, ("prlimit", "--cpu=1:20", "--"))
        self.assertEqual((code, err), (2, "kalku3-headless: the script ran longer than its processor time allows\n"))
        shutil.rmtree(d)

    def test_a_bad_line_is_echoed_with_its_controls_escaped_and_cut(self):
        d = fresh_dir(None)
        cases = [
            # what, the script, what the message must show
            ("escape and bell", b"bad\x1b[31mred\x07\n", r"unknown command 'bad\\x1b\[31mred\\x07'"),
            ("a key name with a terminal control", b"press A\x1b]0;title\x07\n", r"unknown key 'A\\x1b\]0;title\\x07'"),
            ("a C1 control in UTF-8", "press \u009b2J\n".encode(), r"unknown key '\\xc2\\x9b2J'"),
            ("bytes that are not UTF-8", b"\xff\xfe\n", r"unknown command '\\xff\\xfe'"),
            ("a Hungarian word as it is", "öt\n".encode(), r"unknown command 'öt'"),
            ("a line of a megabyte", b"x" * (1 << 20) + b"\n", r"unknown command 'x{80}\.\.\.'"),
        ]
        for what, script, shown in cases:
            with self.subTest(what):
                p = subprocess.run([RUNNER, "-"], input=script, cwd=d, env=clean_env(), capture_output=True,
                                   timeout=10)
                self.assertEqual(p.returncode, 2)
                err = p.stderr.decode("utf-8")
                self.assertRegex(err, shown)
                self.assertIsNone(re.search(r"[\x00-\x09\x0b-\x1f\x7f\x80-\x9f]", err), repr(err))
                self.assertLess(len(err), 200)
        shutil.rmtree(d)


@unittest.skipUnless(shutil.which("node"), "needs Node.js for the site's server")
class ServerAndALinkFlipped(unittest.TestCase):
    def test_a_link_flipped_in_a_loop_never_serves_a_file_outside_the_site(self):
        top = tempfile.mkdtemp(prefix="kalku3-serve-")
        site = os.path.join(top, "site")
        os.mkdir(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("the page")
        with open(os.path.join(site, "inside.txt"), "w") as f:
            f.write("inside")
        with open(os.path.join(top, "secret.txt"), "w") as f:
            f.write("SECRET outside the site")
        link = os.path.join(site, "flip.txt")
        os.symlink("inside.txt", link)
        server = subprocess.Popen(["node", os.path.join(SOURCE, "tools", "serve.mjs"), site, "0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            port = int(re.search(r"127\.0\.0\.1:(\d+)/", line).group(1))
            stop = threading.Event()

            def flip():
                tmp = link + ".tmp"
                targets = ["inside.txt", os.path.join(top, "secret.txt")]
                k = 0
                while not stop.is_set():
                    os.symlink(targets[k % 2], tmp)
                    os.replace(tmp, link)  # the link changes in one step
                    k += 1

            flipper = threading.Thread(target=flip)
            flipper.start()
            answers = {}
            deadline = time.monotonic() + float(os.environ.get("KALKU3_FLIP_SECONDS", "3"))
            try:
                while time.monotonic() < deadline:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    try:
                        conn.request("GET", "/flip.txt")
                        r = conn.getresponse()
                        key = (r.status, r.read())
                    except (OSError, http.client.HTTPException) as e:  # an answer shorter than it said
                        key = (0, type(e).__name__.encode())
                    answers[key] = answers.get(key, 0) + 1
                    conn.close()
            finally:
                stop.set()
                flipper.join()
            sys.stderr.write("\n  %d requests while the link flipped: %s\n" % (
                sum(answers.values()), sorted((s, b.decode()[:12], n) for (s, b), n in answers.items())))
            self.assertFalse([k for k in answers if b"SECRET" in k[1]], "a file outside the site was served")
            self.assertIn((200, b"inside"), answers)
            self.assertEqual(set(s for s, _ in answers), {200, 404})
        finally:
            server.terminate()
            server.communicate()
            shutil.rmtree(top)


if __name__ == "__main__":
    unittest.main()
