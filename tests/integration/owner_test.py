"""One mail directory, one owner: two names that the directory naming folds together
(jo.x and jo_x on one POP host) never share mail, whichever signs in first, also for
directories made before owners were recorded."""
import os
import re
import time
import unittest

from harness import Site
from harness.fake import FakePop3


class OwnerTest(unittest.TestCase):
    last_tcode = None

    def login(self, site, user, password):
        # A login form's time code counts seconds: never use one twice.
        for _ in range(3):
            m = re.search(r'name="tcode" value="(\d+)"', site.run(query="").text)
            if m and m.group(1) != OwnerTest.last_tcode:
                break
            time.sleep(1.05)
        OwnerTest.last_tcode = m.group(1)
        return site.run(form={"cmd": "login", "user": user, "pass": password, "tcode": m.group(1)})

    def stored_slot0(self, d):
        with open(os.path.join(d, "user.dat")) as f:
            return [l for l in f if l.startswith("pophost 0 ")]

    def test_a_second_name_for_one_directory_is_refused(self):
        with FakePop3(users={"jo_x": "pw-underscore", "jo.x": "pw-dot"}) as pop, \
                Site(settings={"pophost": "127.0.0.1", "port": pop.port}) as site:
            first = self.login(site, "jo_x", "pw-underscore")
            self.assertTrue(any(c.startswith("utok=") for c in first.get_all("set-cookie")), first.text)
            (d,) = site.user_dirs()
            with open(os.path.join(d, "owner.dat")) as f:
                self.assertEqual(f.read(), "jo_x@127.0.0.1\n")
            slot0 = self.stored_slot0(d)

            for old_directory in (False, True):
                if old_directory:
                    os.remove(os.path.join(d, "owner.dat"))  # made before owners were recorded
                r = self.login(site, "jo.x", "pw-dot")  # the POP3 server accepts this password
                self.assertIn("W41: ", site.read_log())  # the page says only that the sign-in failed
                self.assertFalse(any(c.startswith("utok=") for c in r.get_all("set-cookie")))
                self.assertEqual(self.stored_slot0(d), slot0)
                self.assertEqual(site.user_dirs(), [d])

            again = self.login(site, "jo_x", "pw-underscore")
            self.assertTrue(any(c.startswith("utok=") for c in again.get_all("set-cookie")), again.text)
            with open(os.path.join(d, "owner.dat")) as f:
                self.assertEqual(f.read(), "jo_x@127.0.0.1\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
