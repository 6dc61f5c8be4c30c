"""A work area that runs out of space (a small tmpfs mounted over it): while mail is
fetched from Dovecot, and while user data is written. The request fails cleanly, user.dat
and every index stay sound, nothing stored is cut off, and once space returns every message
arrives once, whole. Skipped (saying why) where mounting is not permitted."""
import os
import re
import subprocess
import unittest

from harness import Dovecot, Site
from mail_store import Visitor, fault_message, held_messages, is_whole, store_problems

COUNT = 30
LINES = 200  # about 15 KB a message: 30 of them need more than the disk has


class FullDiskTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pop = Dovecot(users={"alice": "alicepw", "bob": "bobpw"}).start()

    @classmethod
    def tearDownClass(cls):
        cls.pop.stop()

    def mount(self, path, size):
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", path],
                           capture_output=True, text=True)
        if r.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here (needs root): {r.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", path], capture_output=True)

    def resize(self, path, size):
        subprocess.run(["mount", "-o", f"remount,size={size}", path], check=True, capture_output=True)

    def site(self, user, size):
        md = self.pop.maildir(user)
        md.clear()
        md.add([fault_message(n, lines=LINES) for n in range(1, COUNT + 1)])
        site = Site(settings={"port": self.pop.port, "fetch_min": 0, "mcache_kbytes": -1,
                              "default_max_dmsgs": 1000, "default_quota": 0})
        self.addCleanup(site.cleanup)
        self.mount(site.workarea, size)
        return site, Visitor.cgi(site, user, self.pop.users[user])

    def fill(self, site):
        """Takes every byte left on the work area's disk; returns the filler's path."""
        path = os.path.join(site.workarea, "filler")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b"\0" * 512) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        return path

    def on_server(self, user):
        """Message numbers of the test messages still in the user's mailbox."""
        out = set()
        for path in self.pop.maildir(user).files():
            with open(path, "rb") as f:
                m = re.search(rb"<fault\.(\d+)@", f.read())
            out.add(int(m.group(1)))
        return out

    def assert_sound(self, site, step):
        (udir,) = site.user_dirs()
        self.assertEqual(store_problems(udir), [], step)
        held = held_messages(udir)
        for mid, copies in held.items():
            self.assertEqual(len(copies), 1, f"{step}: {mid} held twice")
            n = int(mid.split(".")[1].split("@")[0])
            self.assertTrue(is_whole(copies[0][2], n), f"{step}: message {n} stored cut off")
        return held

    def test_fetch_runs_out_of_space(self):
        cases = (
            # name, settings, the disk full before the check (not only part way)
            ("kept on the server", {}, False),
            ("deleted from the server", {"pop_delete_default": "true"}, False),
            ("no byte left from the start", {"pop_delete_default": "true"}, True),
        )
        for name, settings, full in cases:
            with self.subTest(name):
                site, visitor = self.site("alice", "256k")
                site.write_settings(**settings)
                visitor.login()
                filler = self.fill(site) if full else None
                page = visitor.get(cmd="checknew")
                held = self.assert_sound(site, "out of space")
                self.assertLess(len(held), COUNT, "the disk never filled")
                self.assertIn('id="error"', page)
                # A message leaves the server only once it is stored whole.
                kept = {int(mid.split(".")[1].split("@")[0]) for mid in held}
                self.assertEqual(kept | self.on_server("alice"), set(range(1, COUNT + 1)))
                # Space again: the rest arrives, nothing twice.
                if filler:
                    os.remove(filler)
                self.resize(site.workarea, "16m")
                visitor.get(cmd="checknew")
                held = self.assert_sound(site, "space again")
                self.assertEqual(len(held), COUNT)
                self.assertEqual(len(visitor.rows()), COUNT)
                if settings:
                    self.assertEqual(self.pop.message_count("alice"), 0)

    def test_user_data_cannot_be_written(self):
        site, visitor = self.site("bob", "1m")
        visitor.login()
        visitor.get(cmd="checknew")
        self.assert_sound(site, "before")
        (udir,) = site.user_dirs()
        with open(os.path.join(udir, "user.dat")) as f:
            before = f.read()
        filler = self.fill(site)
        page = visitor.post(saveconfig="1", sig="Written on a full disk", must_lock="1")
        self.assertNotIn('id="okmsg"', page)
        self.assertEqual(self.assert_sound(site, "full").keys(), held_messages(udir).keys())
        with open(os.path.join(udir, "user.dat")) as f:
            self.assertEqual(f.read(), before)
        os.remove(filler)
        page = visitor.post(saveconfig="1", sig="Written with space", must_lock="1")
        self.assertIn('id="okmsg"', page)
        with open(os.path.join(udir, "user.dat")) as f:
            self.assertIn("sig Written with space\n", f.read())
        self.assert_sound(site, "space again")


if __name__ == "__main__":
    unittest.main(verbosity=2)
