# SPDX-License-Identifier: GPL-3.0-or-later
"""`make run` on a fresh machine: with every installed package outside RUN_PACKAGES (as the
Makefile names them) and their dependencies hidden, as if never installed, the run path
configures and builds the window host and only that, and the program starts. A configure
with the tests on fails there for want of their packages (libpng, GTest), which shows that
the hiding works. The headless runner, which the fault tests, the browser build and the
benchmarks build first, builds in the same way with HEADLESS_PACKAGES alone, and `make check`
builds and passes with CHECK_PACKAGES alone: no browser and no X server."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import fresh_machine

SOURCE = os.environ["KALKU3_SOURCE"]
JOBS = str(max(2, (os.cpu_count() or 2) // 2))

# Runs inside a private mount namespace: the overlay over /usr, an empty /opt, no home.
MOUNT = r"""
set -eu
mount -t overlay overlay -o lowerdir=/usr,upperdir="$UPPER",workdir="$WORK" /usr
[ -d /opt ] && mount -t tmpfs tmpfs /opt
"""
HIDE = MOUNT + r"""
if [ -e /usr/include/gtest/gtest.h ]; then echo "GTest is still visible" >&2; exit 90; fi
"""
INSIDE = HIDE + r"""
make -s -C "$SOURCE" run-build BUILD="$BUILD" JOBS="$JOBS" WERROR=ON
"$BUILD/kalku3" --version
if cmake -S "$SOURCE" -B "$BUILD-tests" -DKALKU3_TESTS=ON > "$BUILD-tests.log" 2>&1; then
  echo "the tests configured without GTest" >&2; exit 91
fi
grep -q -e "Could NOT find GTest" -e "libpng not found" "$BUILD-tests.log"
"""


def run_packages():
    with open(os.path.join(SOURCE, "Makefile"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"RUN_PACKAGES\s*=\s*(.*)$", line)
            if m:
                return m.group(1).split()
    raise AssertionError("the Makefile names no RUN_PACKAGES")


def make_variable(name):
    """A variable of the Makefile as make expands it."""
    p = subprocess.run(["make", "-s", "--no-print-directory", "-C", SOURCE, "--eval", f"print-it: ; @echo $({name})",
                        "print-it"], capture_output=True, text=True, check=True)
    return p.stdout.split()


# The headless runner alone, as the fault tests, the browser build's icons and the benchmarks
# build it, each after installing HEADLESS_PACKAGES.
HEADLESS_INSIDE = HIDE + r"""
cmake -S "$SOURCE" -B "$BUILD" -DKALKU3_TESTS=OFF -DKALKU3_WERROR=ON > /dev/null
cmake --build "$BUILD" -j "$JOBS" --target kalku3-headless > /dev/null
echo quit | "$BUILD/kalku3-headless" - > /dev/null || [ $? -eq 124 ]
"""


# `make check` with its packages alone: the browser and the X server are not there.
CHECK_INSIDE = MOUNT + r"""
for tool in Xvfb xdotool chromium node emcc; do
  if command -v "$tool" > /dev/null; then echo "$tool is still visible" >&2; exit 92; fi
done
make -s -C "$SOURCE" check BUILD="$BUILD" JOBS="$JOBS" WERROR=ON
"""


@unittest.skipUnless(os.geteuid() == 0, "needs root for a private mount namespace")
class RunPath(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kalku3-fresh-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.build = os.path.join(self.work, "build")

    def run_with_only(self, packages, script):
        """Runs `script` with every installed package outside `packages` (and their
        dependencies) hidden, in a private mount namespace, and checks that it succeeds."""
        upper, overlay_work, home = (os.path.join(self.work, d) for d in ("upper", "work", "home"))
        for d in (upper, overlay_work, home):
            os.makedirs(d)
        hidden = fresh_machine.make_whiteouts(upper, packages)
        self.assertIn("xvfb" if "libgtest-dev" in packages else "libgtest-dev", [h.split(":")[0] for h in hidden])
        env = {"PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "HOME": home, "LANG": "C.UTF-8",
               "UPPER": upper, "WORK": overlay_work, "SOURCE": SOURCE, "BUILD": self.build, "JOBS": JOBS}
        p = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script], env=env,
                           capture_output=True, text=True, timeout=900)
        self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr[-3000:])
        return p

    def test_make_run_builds_with_the_run_packages_alone(self):
        p = self.run_with_only(run_packages(), INSIDE)
        self.assertRegex(p.stdout, r"kalku3 \d+\.\d+\.\d+")
        # Only the window host and what it needs: no tests, benchmarks, fuzzers or icons.
        build = self.build
        built = {f for f in os.listdir(build) if os.access(os.path.join(build, f), os.X_OK)
                 and os.path.isfile(os.path.join(build, f))}
        self.assertEqual(built, {"kalku3"})
        self.assertTrue(os.path.exists(os.path.join(build, "myfont.dat")))
        self.assertFalse(os.path.exists(os.path.join(build, "packaging", "icons")))

    def test_the_headless_runner_builds_with_its_packages_alone(self):
        self.run_with_only(make_variable("HEADLESS_PACKAGES"), HEADLESS_INSIDE)

    def test_make_check_runs_with_its_packages_alone(self):
        p = self.run_with_only(make_variable("CHECK_PACKAGES"), CHECK_INSIDE)
        self.assertRegex(p.stdout, r"100% tests passed, 0 tests failed out of \d+")


if __name__ == "__main__":
    unittest.main()
