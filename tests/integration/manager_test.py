"""The site manager's page: sign-in (allowed addresses, the password, slow answers to wrong
guesses), mass updates of one user data key over many users, account deletion, purges of idle
sessions' cached mail against Dovecot, and the automatic purge's one elected runner. Requests
without the manager's own proof change nothing."""
import os
import re
import subprocess
import threading
import time
import unittest

from harness import Dovecot, Site, Stack

PASSWORD = "m4nager-secret"


def where(site, name):
    out = subprocess.run([os.environ["QP_WHERE_BIN"], "-ini", site.ini_path, name], capture_output=True,
                         text=True, check=True).stdout.strip()
    return out if os.path.isabs(out) else os.path.join(site.workarea, out)


def make_user(site, name, lines):
    d = where(site, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "user.dat"), "w") as f:
        f.write("".join(l + "\n" for l in lines))
    return d


def read(path):
    with open(path) as f:
        return f.read()


def snapshot(root):
    """Every file under root with its contents."""
    out = {}
    for base, _, files in os.walk(root):
        for n in files:
            p = os.path.join(base, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = f.read()
    return out


class Manager:
    """The manager's browser: signs in and submits the page's form."""

    def __init__(self, site, addr="127.0.0.1"):
        self.site, self.addr = site, addr
        self.key = self.tcode = None

    def sign_in(self, password=PASSWORD):
        r = self.site.run(query="cmd=domanage", form={"mlogin": "1", "pass": password}, remote_addr=self.addr)
        self._take(r.text)
        return r

    def _take(self, page):
        m = re.search(r'name="mkey" value="([0-9a-f]+)"', page)
        t = re.search(r'name="tcode" value="(\d+)"', page)
        if m:
            self.key, self.tcode = m.group(1), t.group(1)

    def fresh_tcode(self):
        time.sleep(1.05)  # the form's time code counts seconds
        self._take(self.site.run(query="cmd=manager", form={"mkey": self.key}, remote_addr=self.addr).text)
        return self.tcode

    def act(self, fresh_tcode=True, **fields):
        if fresh_tcode:
            self.fresh_tcode()
        form = {"mkey": self.key, "tcode": self.tcode, "uwild": "*", "ukill_days": "0", **fields}
        r = self.site.run(query="cmd=domanage", form=form, remote_addr=self.addr)
        self._take(r.text)
        return r


def refused(testcase, page):
    testcase.assertNotIn('id="managerform"', page)
    testcase.assertNotIn('name="mkey"', page)


class ManagerAccessTest(unittest.TestCase):
    def test_sign_in_refusals_and_the_page_key(self):
        with Site(settings={"manager_password": PASSWORD, "manager_ip": "127.0.0.*,::1"}) as site:
            page = site.run(query="cmd=manager").text
            self.assertIn('id="mloginform"', page)
            self.assertNotIn('id="managerform"', page)

            # A wrong password: the short refusal, counted in the site's failed-login file.
            r = Manager(site).sign_in("guess")
            refused(self, r.text)
            self.assertIn("Manager login failed.", site.read_log())
            counters = read(os.path.join(site.workarea, "login_fail.dat"))
            self.assertEqual(len(counters.splitlines()), 2)  # this address, and all addresses
            self.assertNotIn("127.0.0.1", counters)

            m = Manager(site)
            page = m.sign_in().text
            self.assertIn('id="managerform"', page)
            self.assertRegex(m.key or "", r"^[0-9a-f]{32}$")
            self.assertEqual(os.stat(os.path.join(site.workarea, "manager_key.dat")).st_mode & 0o777, 0o600)

            cases = [
                # (what, run arguments): none may show the manager's form.
                ("address outside manager_ip, right password",
                 dict(query="cmd=domanage", form={"mlogin": "1", "pass": PASSWORD}, remote_addr="10.1.2.3")),
                ("address outside manager_ip, valid key",
                 dict(query="cmd=manager", form={"mkey": m.key}, remote_addr="10.1.2.3")),
                ("password in a link", dict(query=f"cmd=domanage&mlogin=1&pass={PASSWORD}")),
                ("key of the wrong length", dict(query="cmd=manager", form={"mkey": m.key[:-1]})),
                ("another key", dict(query="cmd=manager", form={"mkey": "0" * 32})),
            ]
            for what, kw in cases:
                with self.subTest(what):
                    refused(self, site.run(**kw).text)

    def test_turned_off_or_without_password(self):
        for settings in ({"manager_password": PASSWORD, "no_manager": "true"}, {}):
            with self.subTest(settings), Site(settings=settings) as site:
                r = site.run(query="cmd=domanage", form={"mlogin": "1", "pass": PASSWORD})
                refused(self, r.text)
                self.assertIn("No manager access allowed.", r.text)
                self.assertFalse(os.path.exists(os.path.join(site.workarea, "manager.dat")))


class MassUpdateTest(unittest.TestCase):
    def test_two_hundred_users_change_exactly_their_key_lines(self):
        with Site(settings={"manager_password": PASSWORD}) as site:
            base = ["has_checksum -1", "folder 0 New Mail", "max_sends 10", "max_sends_day 99", "sig hello"]
            dirs = {}
            for i in range(200):
                lines = list(base)
                if i % 4 == 1:
                    lines.remove("max_sends 10")  # lacks the key
                if i % 4 == 2:
                    lines[2] = "max_sends "  # blank value
                dirs[i] = make_user(site, f"user{i}@pop.test", lines + [f"checksum {len(lines) + 1}"])
            before = {i: read(os.path.join(d, "user.dat")) for i, d in dirs.items()}

            m = Manager(site)
            m.sign_in()
            page = m.act(uset="max_sends", uval="50", uadd="on", mcmd="update").text
            self.assertIn("200 user.dat files updated", page)
            self.assertIn('id="nmatches">200<', page)
            for i, d in dirs.items():
                old, new = before[i].splitlines(), read(os.path.join(d, "user.dat")).splitlines()
                self.assertEqual([l for l in new if l.split(" ")[0] not in ("max_sends", "checksum")],
                                 [l for l in old if l.split(" ")[0] not in ("max_sends", "checksum")], i)
                self.assertEqual([l for l in new if l.split(" ")[0] == "max_sends"], ["max_sends 50"], i)
                # The stored line count follows an added line, so the file still reads.
                self.assertIn(f"checksum {len(new)}", new, i)

            # Only blank values, and a wildcard of names.
            page = m.act(uwild="user1*", uset="max_sends", uval="7", ub_only="on", mcmd="update").text
            changed = [i for i, d in dirs.items() if "max_sends 7" in read(os.path.join(d, "user.dat"))]
            self.assertEqual(changed, [])  # every one of them has 50 now
            self.assertIn("I1: ", page)

            # An empty value removes the key's line, and nothing else.
            m.act(uwild="user19*", uset="max_sends", uval="", mcmd="update")
            for i in (19, 190, 199):
                text = read(os.path.join(dirs[i], "user.dat"))
                self.assertNotIn("max_sends ", text)
                self.assertIn("max_sends_day 99", text)
            self.assertIn("max_sends 50", read(os.path.join(dirs[18], "user.dat")))

    def test_replayed_form_and_hostile_requests_change_nothing(self):
        with Site(settings={"manager_password": PASSWORD, "manager_ip": "127.0.0.1"}) as site:
            d = make_user(site, "carol@pop.test", ["max_sends 10"])
            m = Manager(site)
            m.sign_in()
            m.act(uset="max_sends", uval="11", mcmd="update")
            self.assertIn("max_sends 11", read(os.path.join(d, "user.dat")))
            work = snapshot(site.workarea)

            good = {"mkey": m.key, "tcode": m.tcode, "uwild": "*", "uset": "max_sends", "uval": "12"}
            no_key = {k: v for k, v in good.items() if k != "mkey"}
            cases = [
                # (what, run arguments, a fresh form time code first)
                ("the same form again", dict(query="cmd=domanage", form=good), False),
                ("no key", dict(query="cmd=domanage", form=no_key), True),
                ("another key", dict(query="cmd=domanage", form=dict(good, mkey="1" * 32)), True),
                ("key only in a cookie", dict(query="cmd=domanage", cookies={"mkey": m.key}, form=no_key), True),
                ("the form's own command, no key", dict(form=dict(no_key, cmd="domanager")), True),
                ("the form's own command, another address", dict(form=dict(good, cmd="domanager"),
                                                                 remote_addr="10.0.0.9"), True),
                ("another address", dict(query="cmd=domanage", form=good, remote_addr="10.0.0.9"), True),
                ("a line break adds keys", dict(query="cmd=domanage", form=dict(good, uval="1\nadmin 1")), True),
                ("the file's own count", dict(query="cmd=domanage", form=dict(good, uset="checksum")), True),
            ]
            replay = site.run(**cases[0][1])
            self.assertIn("E4: tcode failure", replay.text)
            rel = os.path.relpath(os.path.join(d, "user.dat"), site.workarea)
            for what, kw, fresh in cases:
                with self.subTest(what):
                    if fresh:
                        kw["form"] = dict(kw["form"], tcode=m.fresh_tcode())
                    r = site.run(**kw)
                    refused(self, r.text)
                    self.assertEqual(snapshot(site.workarea).get(rel), work[rel])


class DeleteTest(unittest.TestCase):
    def test_wildcard_and_list_delete_only_the_named_accounts(self):
        listing = "gone2@pop.test\n../etc\n.hidden\n/abs\nnobody@pop.test\n"
        with Site(settings={"manager_password": PASSWORD}, templates={"leavers.txt": listing}) as site:
            dirs = {n: make_user(site, f"{n}@pop.test", ["max_sends 1"]) for n in ("gone1", "gone2", "stay")}
            os.makedirs(os.path.join(dirs["gone1"], "0"))
            with open(os.path.join(dirs["gone1"], "0", "m_1.dat"), "w") as f:
                f.write("x")
            m = Manager(site)
            m.sign_in()
            page = m.act(mcmd="delete accounts", dwild="gone1*").text
            self.assertIn("I3: 1 of 1 matching user directories deleted", page)
            page = m.act(mcmd="delete accounts", dwild="@leavers.txt").text
            self.assertIn("I2: 1 of 2 users from leavers.txt", page)
            self.assertFalse(os.path.exists(dirs["gone1"]))
            self.assertFalse(os.path.exists(dirs["gone2"]))
            self.assertTrue(os.path.exists(os.path.join(dirs["stay"], "user.dat")))
            # A list named by a path is never opened.
            m.act(mcmd="delete accounts", dwild="@../cgi-bin/quillpad.ini")
            self.assertTrue(os.path.exists(os.path.join(dirs["stay"], "user.dat")))


class DiagnosticPagesTest(unittest.TestCase):
    def test_settings_and_test_pages_for_the_manager_only(self):
        with Dovecot(users={"alice": "pw"}) as pop, \
                Site(settings={"manager_password": PASSWORD, "port": pop.port, "smtphost": "127.0.0.1",
                               "smtp_port": "1", "domain": "<script>x</script>.test"}) as site:
            before = snapshot(site.dir)
            for cmd in ("showini", "test"):
                for what, kw in [("no key", {}), ("another key", {"form": {"mkey": "2" * 32}})]:
                    with self.subTest(cmd=cmd, refused=what):
                        page = site.run(query=f"cmd={cmd}", **kw).text
                        self.assertNotIn(site.workarea, page)
                        self.assertNotIn("<tr><td>", page)
            self.assertEqual(snapshot(site.dir).keys() - {os.path.relpath(site.log_file, site.dir)},
                             before.keys() - {os.path.relpath(site.log_file, site.dir)})

            m = Manager(site)
            self.assertIn('id="mshowini"', m.sign_in().text)
            page = site.run(query=f"cmd=showini&mkey={m.key}").text
            self.assertIn("<tr><td>manager_password</td><td>*****</td>", page)
            self.assertNotIn(PASSWORD, page)
            self.assertIn("&lt;script&gt;x&lt;/script&gt;.test", page)
            self.assertNotIn("<script>x", page)

            page = site.run(query=f"cmd=test&mkey={m.key}").text
            self.assertRegex(page, rf"<tr><td>POP Open</td><td>127.0.0.1:{pop.port}</td><td>Succeeded</td>")
            self.assertIn("<tr><td>SMTP Open</td><td>127.0.0.1:1</td><td>Failed</td>", page)
            for row in ("Read template file", "Write to template area", "Write to work area", "log_file"):
                self.assertRegex(page, rf"<tr><td>{re.escape(row)}</td><td>[^<]*</td><td>Succeeded</td>")
            self.assertEqual([n for n in os.listdir(site.workarea) + os.listdir(site.templates)
                              if n.startswith("test_")], [])
            # The shell: the site's own administrator.
            self.assertIn("Test Results", site.query("cmd=test").text)

            site.write_settings(notest="true")
            self.assertNotIn("<tr><td>", site.run(query=f"cmd=showini&mkey={m.key}").text)

    def test_wml_rows(self):
        with Site(settings={"manager_password": PASSWORD, "wml": "true"}) as site:
            m = Manager(site)
            m.sign_in()
            self.assertTrue(m.key)
            page = site.run(query=f"cmd=showini&mkey={m.key}").text
            self.assertIn("<wml>", page)
            self.assertIn("<p>manager_password: *****</p>", page)


class PurgeTest(unittest.TestCase):
    @staticmethod
    def login(site, user, password):
        tok = site.sign_in(user, password)
        # The inbox list fetches the new mail into the cache.
        site.run(query=f"cmd=list&fld=0&utoken={tok}", cookies={"utok": tok})
        return tok

    @staticmethod
    def set_idle(d, minutes):
        path = os.path.join(d, "user.dat")
        lines = read(path).splitlines()
        t = int(time.time()) - minutes * 60
        lines = [f"log_time {t}" if l.startswith("log_time ") else l for l in lines]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")

    @staticmethod
    def cached(d):
        folder = os.path.join(d, "0")
        return sorted(n for n in os.listdir(folder) if n.startswith("m_")) if os.path.isdir(folder) else []

    def test_purge_removes_only_idle_users_caches(self):
        st = Stack(pop3={"users": {"idle": "pw1", "busy": "pw2"}},
                   site={"settings": {"manager_password": PASSWORD, "auto_logout_mins": "30"}}).start()
        try:
            site = st.site
            for u in ("idle", "busy"):
                st.pop3.seed(u, 3)
                self.login(site, u, {"idle": "pw1", "busy": "pw2"}[u])
            d = {u: where(site, f"{u}@127.0.0.1") for u in ("idle", "busy")}
            self.assertEqual(len(self.cached(d["idle"])), 3)
            self.set_idle(d["idle"], 31)
            self.set_idle(d["busy"], 10)

            m = Manager(site)
            m.sign_in()
            page = m.act(upurge="on", mcmd="update").text
            self.assertIn("I4: Purged cached messaged for 1 of 2 users", page)
            self.assertEqual(self.cached(d["idle"]), [])
            self.assertEqual(len(self.cached(d["busy"])), 3)
            self.assertRegex(read(os.path.join(d["idle"], "user.dat")), r"\ndiskuse \d+\n")
            # The purged user signs in again and the server's mail comes back.
            self.login(site, "idle", "pw1")
            self.assertEqual(len(self.cached(d["idle"])), 3)
        finally:
            st.stop()

    def test_purge_deletes_accounts_unused_for_the_given_days(self):
        with Site(settings={"manager_password": PASSWORD, "auto_logout_mins": "30"}) as site:
            now = int(time.time())
            old = make_user(site, "old@pop.test", ["last_login 5", f"log_time {now - 41 * 86400}"])
            recent = make_user(site, "recent@pop.test", ["last_login 5", f"log_time {now - 39 * 86400}"])
            m = Manager(site)
            m.sign_in()
            page = m.act(upurge="on", ukill_days="40", mcmd="update").text
            self.assertIn("Removed files for 1 unused accounts", page)
            self.assertFalse(os.path.exists(old))
            self.assertTrue(os.path.exists(os.path.join(recent, "user.dat")))

    def test_two_logins_at_purge_time_elect_one_runner(self):
        st = Stack(pop3={"users": {"a": "pwa", "b": "pwb"}},
                   site={"settings": {"purge_mins": "1", "log": "purge"}}).start()
        try:
            site = st.site
            forms = {}
            for u, pw in (("a", "pwa"), ("b", "pwb")):
                m = re.search(r'name="tcode" value="(\d+)"', site.run(query="").text)
                forms[u] = {"cmd": "login", "user": u, "pass": pw, "tcode": m.group(1)}
            threads = [threading.Thread(target=site.run, kwargs={"form": f}) for f in forms.values()]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            log = site.read_log()
            self.assertEqual(log.count("Purge complete"), 1, log[-3000:])
            self.assertEqual(log.count("auto_purge: not time") + log.count("mpid!=mypid"), 1)
        finally:
            st.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
