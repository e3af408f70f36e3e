# SPDX-License-Identifier: GPL-3.0-or-later
"""Where the build and the sources are: KALKU3_BUILD (the build folder, build/ of the sources
when unset) and KALKU3_SOURCE (the sources, this package's checkout when unset), and the
programs and data every test reads from them."""
import os

SOURCE = os.path.abspath(os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", "..")))
BUILD = os.path.abspath(os.environ.get("KALKU3_BUILD", os.path.join(SOURCE, "build")))
KALKU3 = os.path.join(BUILD, "kalku3")              # the window host
RUNNER = os.path.join(BUILD, "kalku3-headless")     # the key-script runner
GLYPH_FILE = os.path.join(SOURCE, "data", "myfont.dat")
