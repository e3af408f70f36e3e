# SPDX-License-Identifier: GPL-3.0-or-later
"""What the tests, benchmarks and tools share, found through PYTHONPATH (tests/support, which
ctest, CMake and the Makefiles set):

    paths      where the build and the sources are (KALKU3_BUILD, KALKU3_SOURCE)
    harness    the headless runner in a fresh folder, its screenshots, the optimal game
    png        the one PNG reader
    xsession   a private X server (Xvfb -displayfd, openbox, a keyboard layout)
    xwindow    the window host on that X server, driven with xdotool
"""
