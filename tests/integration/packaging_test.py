"""The Debian package builds from what the developers' build uses: every package that
scripts/install-deps.sh installs for building the program is also in debian/control's
Build-Depends (otherwise `make deb` works here, where it happens to be installed, and fails
or leaves a part out on a clean build machine)."""
import os
import re
import unittest

from harness import SOURCE_DIR

BUILD_ESSENTIAL = {"g++", "gcc", "make", "libc6-dev"}


def build_depends():
    with open(os.path.join(SOURCE_DIR, "debian", "control")) as f:
        m = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", f.read(), re.M)
    names = set()
    for alternative in re.split(r"[,|]", m.group(1)):
        word = alternative.split()
        if word:
            names.add(word[0])
    return names


class BuildDependsTest(unittest.TestCase):
    def test_what_the_build_installs_is_a_build_dependency(self):
        with open(os.path.join(SOURCE_DIR, "scripts", "install-deps.sh")) as f:
            m = re.search(r"^build_packages=\(([^)]*)\)", f.read(), re.M)
        self.assertIsNotNone(m, "install-deps.sh lists the build's packages in build_packages=(...)")
        needed = set(m.group(1).split()) - BUILD_ESSENTIAL
        self.assertIn("cmake", needed)
        self.assertEqual(needed - build_depends(), set(), "add these to Build-Depends in debian/control")


if __name__ == "__main__":
    unittest.main()
