"""Two web servers, one work area: two lighttpd instances on loopback, each with its own
settings file (its own lock_id) naming the same work area with the hard-link lock method
(nfs true), as sites that share a work area over NFS run. Twenty users' requests alternate
between the two, mixing fetches, moves, deletes and preference changes, a few of them two at
once for one user, while new mail keeps arriving in Dovecot. Afterwards every user.dat and
index is sound, every delivered message is held exactly once (inbox, folder or trash), and
each user's signature is the one last saved."""
import concurrent.futures
import os
import random
import re
import threading
import unittest
import urllib.parse

from harness import Dovecot, Lighttpd, Site
from mail_store import Visitor, fault_message, held_messages, is_whole, store_problems

USERS = [f"user{k:02d}" for k in range(1, 21)]
STEPS = 14      # requests per user after signing in (a few hundred in all)
FIRST = 5       # messages waiting for each user at the start
SEED = int(os.environ.get("QP_SHARED_SEED", "2718"))
FOLDER_ROW = re.compile(r'<tr id="f(\d+)"><td><a href="[^"]*">Kept</a>')


class SharedWorkAreaTest(unittest.TestCase):
    def setUp(self):
        self.pop = Dovecot(users={u: u + "pw" for u in USERS}).start()
        self.addCleanup(self.pop.stop)
        self.sites, self.webs = [], []
        work = None
        for name in ("web1", "web2"):
            settings = {"port": self.pop.port, "fetch_min": 0, "nfs": "true", "lock_id": name,
                        "lock_wait": 30, "mcache_kbytes": -1, "default_max_dmsgs": 1000,
                        "no_trash": "false"}  # deleted mail stays countable in the trash
            if work:
                settings["workarea"] = work
            site = Site(settings=settings)
            self.addCleanup(site.cleanup)
            work = work or site.workarea
            web = Lighttpd(cgi_dir=site.cgi_dir, docroot=site.dir).start()
            self.addCleanup(web.stop)
            self.sites.append(site)
            self.webs.append(web)
        self.delivered = {u: FIRST for u in USERS}
        for u in USERS:
            self.pop.add_messages(u, [fault_message(n) for n in range(1, FIRST + 1)])

    def visitor(self, user):
        """A visitor whose requests go to the two servers in turn."""
        turn = [0]
        inner = [Visitor.http(web, site.script_name, user, user + "pw") for web, site in zip(self.webs, self.sites)]

        def send(query, form, cookies):
            turn[0] += 1
            return inner[turn[0] % 2].send(query, form, cookies)
        v = Visitor(send, user, user + "pw")
        v.inner = inner
        return v

    def both_at_once(self, v, **q):
        """The same request to both servers at the same moment (frames, a double click)."""
        pages = [None, None]

        def one(k):
            q2 = dict(q, utoken=v.tok)
            pages[k] = v.inner[k].send(urllib.parse.urlencode(q2), None, v.cookies())[0]
        threads = [threading.Thread(target=one, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return pages

    def run_user(self, user):
        rng = random.Random(f"{SEED}-{user}")
        v = self.visitor(user)
        v.login()
        v.get(cmd="checknew")
        made = v.post(newname="Kept", fld_create="Create")
        folder = int(FOLDER_ROW.search(made).group(1))
        sig = None
        for step in range(STEPS):
            action = rng.choice(["fetch", "fetch", "move", "move", "delete", "prefs", "both"])
            if rng.random() < 0.4:
                n = self.delivered[user] + 1
                self.pop.add_messages(user, [fault_message(n)])
                self.delivered[user] = n
            if action == "fetch":
                v.get(cmd="checknew")
            elif action == "both":
                self.both_at_once(v, cmd="checknew")
            elif action in ("move", "delete"):
                src = rng.choice([0, folder])
                ids = v.rows(src)
                if not ids:
                    continue
                chosen = rng.sample(ids, min(len(ids), rng.randint(1, 3)))
                fields = {"fld": str(src), **{f"sel_{i}": "on" for i in chosen}}
                if action == "move":
                    v.post(dstfld=str(folder if src == 0 else 0), movesel="Move", **fields)
                else:
                    v.post(delsel="Delete", **fields)
            else:
                value = f"Signature {user} {step}"
                page = v.post(saveconfig="1", sig=value, must_lock="1")
                if 'id="okmsg"' in page:
                    sig = value
        v.get(cmd="checknew", must_lock="1")
        return user, sig

    def test_twenty_users_on_two_servers(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(self.run_user, USERS))
        dirs = {os.path.basename(d).split("@")[0]: d for d in self.sites[0].user_dirs()}
        self.assertEqual(sorted(dirs), USERS)
        for user, sig in results:
            with self.subTest(user):
                udir = dirs[user]
                self.assertEqual(store_problems(udir), [])
                held = held_messages(udir)
                for n in range(1, self.delivered[user] + 1):
                    copies = held.get(f"<fault.{n}@example.test>", [])
                    self.assertEqual(len(copies), 1, f"message {n}: {[(c[0], c[1]['id']) for c in copies]}")
                    self.assertTrue(is_whole(copies[0][2], n), f"message {n} not whole")
                self.assertEqual(len(held), self.delivered[user])
                with open(os.path.join(udir, "user.dat")) as f:
                    stored = re.search(r"^sig (.*)$", f.read(), re.M)
                self.assertEqual(stored.group(1) if stored else "", sig or "")
                leftovers = [f for f in os.listdir(udir) if f.startswith("user_")]
                self.assertEqual(leftovers, [], "lock or temporary files left behind")

    def test_folder_commands_change_nothing_beside_a_request_that_holds_the_lock(self):
        user = USERS[0]
        v = Visitor.cgi(self.sites[0], user, user + "pw")
        v.login()
        v.get(cmd="checknew")
        made = v.post(newname="Kept", fld_create="Create")
        folder = FOLDER_ROW.search(made).group(1)
        v.post(fld="0", delsel="Delete", **{f"sel_{v.rows(0)[0]}": "on"})  # one in the trash
        (udir,) = [d for d in self.sites[0].user_dirs() if os.path.basename(d).startswith(user + "@")]

        def stored():
            out = {}
            for root, _, files in os.walk(udir):
                for f in files:
                    if f == "user.dat" or f == "index.dat" or f.startswith("m_"):
                        with open(os.path.join(root, f), "rb") as fh:
                            out[os.path.relpath(os.path.join(root, f), udir)] = fh.read()
            return out

        ids = v.rows(0)
        # Commands named by "cmd" try the lock and run read-only without it;
        # a form button waits for the lock (lock_wait) and then gives up.
        cases = [
            ("delete", {"cmd": "delsel", "fld": "0", f"sel_{ids[1]}": "on"}),
            ("delete one", {"cmd": "delitem", "fld": "0", "item": ids[1]}),
            ("new folder", {"cmd": "fld_create", "newname": "Other"}),
            ("delete a folder", {"cmd": "fld_delete", "dstfld": folder}),
            ("empty the trash", {"cmd": "empty"}),
            ("add to the pick list", {"cmd": "addfrom", "h_from": "new@example.test"}),
            ("move, by its button", {"fld": "0", "dstfld": folder, "movesel": "Move", f"sel_{ids[0]}": "on"}),
        ]
        self.sites[0].write_settings(lock_wait=1)
        before = stored()
        # Another request of the user holds the lock (a fresh lock file of
        # another web server's process).
        lock = os.path.join(udir, "user_lock")
        with open(lock, "w") as f:
            f.write("PID=1, DATA=list\n")
        for name, fields in cases:
            with self.subTest(name):
                page = v.get(**fields) if "cmd" in fields else v.post(**fields)
                self.assertRegex(page, r'id="error"[^>]*>(?i:[^<]*server (is )?busy)')
                self.assertEqual(stored(), before)
        os.remove(lock)
        page = v.post(**cases[-1][1])
        self.assertNotIn('id="error"', page)
        self.assertEqual(len(v.rows(int(folder))), 1)
        self.assertEqual(store_problems(udir), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
