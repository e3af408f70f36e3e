# SPDX-License-Identifier: GPL-3.0-or-later
"""The releases: CHANGELOG.md and the metainfo list the same ones, and the newest is the
version the build names (or the changelog says that work since it is unreleased)."""
import os
import re
import unittest
import xml.etree.ElementTree as ET

SOURCE = os.environ.get("KALKU3_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))


def read(relative):
    with open(os.path.join(SOURCE, relative), encoding="utf-8") as f:
        return f.read()


class ReleasesTest(unittest.TestCase):
    def test_the_changelog_and_the_metainfo_list_the_same_releases(self):
        changelog = re.findall(r"^## (\d+\.\d+\.\d+) — (\d{4}-\d\d-\d\d)$", read("CHANGELOG.md"), re.M)
        meta = ET.fromstring(read("packaging/kalku3.metainfo.xml.in"))
        releases = [(r.get("version"), r.get("date")) for r in meta.iter("release")]
        self.assertTrue(changelog)
        self.assertEqual(releases, changelog)

    def test_the_newest_release_is_the_build_version(self):
        version = re.search(r"project\(kalku3 VERSION (\S+)", read("CMakeLists.txt")).group(1)
        newest = re.search(r"^## (\d+\.\d+\.\d+) — ", read("CHANGELOG.md"), re.M).group(1)
        self.assertEqual(newest, version)


if __name__ == "__main__":
    unittest.main()
