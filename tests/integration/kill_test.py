"""The program killed (SIGKILL) at random points while it fetches mail from Dovecot and
while it moves messages between folders. The points come from a seeded generator, so a
run repeats (QP_KILL_SEED picks another). After every kill of a fetch the user's files are
sound and no message is there twice, and once the requests run to their end every message
is there exactly once, whole. A move killed between filing its copies and taking the
messages out of their folder still leaves them in both, and one killed after the source
index was rewritten leaves the moved files behind (see DEVELOPERS.md): that test holds the
program to losing nothing, cutting nothing off and keeping every index and user.dat sound."""
import os
import random
import re
import signal
import subprocess
import time
import unittest
import urllib.parse

from harness import Dovecot, Site
from mail_store import Visitor, fault_message, held_messages, is_whole, store_problems, user_dirs

BATCH = 40  # messages delivered before each killed fetch
KILLS = 10
SEED = int(os.environ.get("QP_KILL_SEED", "1917"))


class KillTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pop = Dovecot(users={"alice": "alicepw", "bob": "bobpw", "carol": "carolpw"}).start()

    @classmethod
    def tearDownClass(cls):
        cls.pop.stop()

    def setUp(self):
        self.rng = random.Random(SEED)

    def fresh(self, user, count=BATCH, **settings):
        md = self.pop.maildir(user)
        md.clear()
        md.add([fault_message(n) for n in range(1, count + 1)])
        # The lock a killed request leaves behind is taken over at once (the
        # site keeps the usual five minutes for locks of live requests).
        site = Site(settings={"port": self.pop.port, "fetch_min": 0, "mcache_kbytes": -1,
                              "default_max_dmsgs": 100000, **settings})
        self.addCleanup(site.cleanup)
        visitor = Visitor.cgi(site, user, self.pop.users[user])
        return site, visitor

    def started(self, site, visitor, query=None, form=None):
        """The program running one request of the visitor, not waited for."""
        if form is not None:
            body = urllib.parse.urlencode(dict(form, utoken=visitor.tok)).encode()
            env = site.cgi_env(method="POST", content_type="application/x-www-form-urlencoded",
                               content_length=len(body), cookies=visitor.cookies())
        else:
            body = b""
            env = site.cgi_env(query=urllib.parse.urlencode(dict(query, utoken=visitor.tok)),
                               cookies=visitor.cookies())
        p = subprocess.Popen([site.program], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env, cwd=site.cgi_dir)
        p.stdin.write(body)
        p.stdin.close()
        return p

    def timed(self, site, visitor, **request):
        start = time.monotonic()
        p = self.started(site, visitor, **request)
        self.assertEqual(p.wait(timeout=120), 0)
        return time.monotonic() - start

    def kill_after(self, p, delay):
        time.sleep(delay)
        p.send_signal(signal.SIGKILL)
        p.wait(timeout=30)

    def assert_no_twice(self, site, step, skip=()):
        (udir,) = user_dirs(site.workarea)
        self.assertEqual(store_problems(udir), [], step)
        held = held_messages(udir, skip=skip)
        twice = {mid: len(c) for mid, c in held.items() if len(c) > 1}
        self.assertEqual(twice, {}, step)
        return udir, held

    def assert_all_once(self, site, step, count, skip=()):
        udir, held = self.assert_no_twice(site, step, skip)
        for n in range(1, count + 1):
            copies = held.get(f"<fault.{n}@example.test>", [])
            self.assertEqual(len(copies), 1, f"{step}: message {n}")
            self.assertTrue(is_whole(copies[0][2], n), f"{step}: message {n} not whole")
        self.assertEqual(len(held), count, step)
        return held

    def test_killed_while_fetching(self):
        for name, settings in (("kept on the server", {}),
                               ("deleted from the server", {"pop_delete_default": "true"})):
            with self.subTest(name):
                # How long a whole fetch of one batch takes here: the kills fall inside one.
                site, visitor = self.fresh("carol", **settings)
                visitor.login()
                whole = self.timed(site, visitor, query={"cmd": "checknew"})
                site, visitor = self.fresh("alice", count=0, **settings)
                visitor.login()
                for k in range(KILLS):
                    # Every killed request has a batch of its own to fetch, and
                    # what earlier ones left unfinished.
                    self.pop.add_messages("alice", [fault_message(n) for n in range(k * BATCH + 1, (k + 1) * BATCH + 1)])
                    self.kill_after(self.started(site, visitor, query={"cmd": "checknew"}),
                                    self.rng.uniform(0, whole * 1.2))
                    self.assert_no_twice(site, f"after kill {k + 1}")
                # A request killed between making its lock file and writing it
                # leaves an empty file, taken over once it is two seconds old.
                time.sleep(2.5)
                visitor.get(cmd="checknew")
                self.assert_all_once(site, "after the last check", KILLS * BATCH)
                self.assertEqual(len(visitor.rows()), KILLS * BATCH)

    def assert_none_lost(self, site, step):
        (udir,) = user_dirs(site.workarea)
        # The source index is rewritten before the moved messages' files are
        # removed: a kill in between leaves files without a record (space,
        # not mail). Anything else wrong with the files is a fault.
        problems = [p for p in store_problems(udir) if not p.endswith("has no record")]
        self.assertEqual(problems, [], step)
        held = held_messages(udir, skip=(1,))
        for n in range(1, BATCH + 1):
            copies = held.get(f"<fault.{n}@example.test>", [])
            self.assertGreaterEqual(len(copies), 1, f"{step}: message {n} lost")
            for _, _, data in copies:
                self.assertTrue(is_whole(data, n), f"{step}: message {n} not whole")

    def test_killed_while_moving(self):
        site, visitor = self.fresh("bob")
        visitor.login()
        visitor.get(cmd="checknew")
        self.assert_all_once(site, "before the moves", BATCH)
        made = visitor.post(newname="Kept", fld_create="Create")
        folder = int(re.search(r'<tr id="f(\d+)"><td><a href="[^"]*">Kept</a>', made).group(1))
        # How long a move of 15 messages takes here: the kills fall inside one.
        def move(src, dst, ids):
            return {"fld": str(src), "dstfld": str(dst), "movesel": "Move", **{f"sel_{i}": "on" for i in ids}}
        whole = self.timed(site, visitor, form=move(0, folder, visitor.rows(0)[:15]))
        whole += self.timed(site, visitor, form=move(folder, 0, visitor.rows(folder)))
        self.assert_all_once(site, "after two whole moves", BATCH, skip=(1,))
        for k in range(KILLS):
            src, dst = (0, folder) if k % 2 == 0 else (folder, 0)
            ids = visitor.rows(src)
            if not ids:
                continue
            chosen = self.rng.sample(ids, min(len(ids), 15))
            self.kill_after(self.started(site, visitor, form=move(src, dst, chosen)), self.rng.uniform(0, whole * 0.6))
            self.assert_none_lost(site, f"after kill {k + 1}")
        visitor.get(cmd="list", fld="0")
        self.assert_none_lost(site, "after the moves")


if __name__ == "__main__":
    unittest.main(verbosity=2)
