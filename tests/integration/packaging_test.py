"""The Debian package builds from what the developers' build uses: every library that
scripts/install-deps.sh installs for the build is also in debian/control's Build-Depends
(otherwise `make deb` works here, where the library happens to be installed, and fails
on a clean build machine)."""
import os
import re
import unittest

from harness import SOURCE_DIR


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
    def test_every_library_of_the_build_is_a_build_dependency(self):
        with open(os.path.join(SOURCE_DIR, "scripts", "install-deps.sh")) as f:
            script = f.read()
        libraries = set(re.findall(r"\b(lib[\w.+-]+-dev)\b", script))
        # the test frameworks are for the tests, which the package build leaves out
        libraries -= {"libgtest-dev", "libgmock-dev", "libbenchmark-dev"}
        self.assertEqual(libraries - build_depends(), set(),
                         "add these to Build-Depends in debian/control")


if __name__ == "__main__":
    unittest.main()
