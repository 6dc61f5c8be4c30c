"""The stored disk-use figure through lighttpd against Dovecot: after sign-in (which
fetches), the folders page, a message filed into a folder, sign-out and sign-in again,
the figure in user.dat equals the bytes of the user's message files, within the whole
kilobytes that the folders page counts in. Large messages stay on the server as
placeholders, which count their own size."""
import os
import re
import unittest

from harness import Stack

USERS = {"erin": "erinpw", "fred": "fredpw", "gina": "ginapw"}
SEED = {"count": 40, "kind": "mixed", "size": 3000}
ROW = re.compile(r'<tr class="r([01])" id="m(\d+)">')


class DiskUseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS, "seed": {u: SEED for u in USERS}},
                       smtp=False,
                       site={"settings": {"fetch_min": "0", "pop_timeout": 20}}).start()
        cls.web = cls.st.web
        cls.path = cls.st.cgi_path

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    user = "erin"

    def login(self):
        form = self.web.get(self.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = self.web.post_form(self.path, {"cmd": "login", "user": self.user, "pass": USERS[self.user], "tcode": tcode})
        self.assertEqual(r.status, 200)
        tok = r.cookies()["utok"]
        if 'id="welcome"' in r.text:
            r = self.get(tok, cmd="checknew")
        return r, tok

    def get(self, tok, **q):
        q["utoken"] = tok
        return self.web.get(self.path, query=q)

    def udir(self):
        return [d for d in self.st.site.user_dirs() if self.user in d][0]

    def stored(self):
        with open(os.path.join(self.udir(), "user.dat"), errors="replace") as f:
            m = re.search(r"^diskuse (-?\d+)$", f.read(), re.M)
        return int(m.group(1))

    def on_disk(self):
        total = 0
        for root, _, files in os.walk(self.udir()):
            total += sum(os.path.getsize(os.path.join(root, f)) for f in files if re.fullmatch(r"m_\d+\.dat", f))
        return total

    def assert_true_figure(self, step):
        stored, real = self.stored(), self.on_disk()
        # The folders page counts each folder in whole kilobytes.
        self.assertLessEqual(abs(stored - real), 1024 * 4, f"{step}: stored {stored}, files {real}")

    def test_figure_follows_the_files(self):
        cases = (("erin", "placeholders", {"mcache_kbytes": "3"}),
                 ("fred", "whole messages kept on the server", {"mcache_kbytes": "-1"}),
                 ("gina", "deleted from the server", {"mcache_kbytes": "-1", "pop_delete_default": "true"}))
        for user, name, settings in cases:
            with self.subTest(name):
                self.user = user
                self.st.site.write_settings(**settings)
                self.sequence()

    def sequence(self):
        r, tok = self.login()
        self.assertEqual(len(ROW.findall(r.text)), 40)
        self.assert_true_figure("sign-in")
        folders = self.get(tok, cmd="show", page="folders")
        self.assertNotIn("Diskuse", folders.text)
        self.assert_true_figure("folders page")
        # File three messages into a new folder: copies count, the cache may go.
        made = self.web.post_form(self.path, {"newname": "Kept", "fld_create": "Create", "utoken": tok})
        num = int(re.search(r'<tr id="f(\d+)"><td><a href="[^"]*">Kept</a>', made.text).group(1))
        ids = [i for _, i in ROW.findall(self.get(tok, cmd="list", fld="0").text)][:3]
        self.web.post_form(self.path, {"fld": "0", "dstfld": str(num), "movesel": "Move", "utoken": tok,
                                       **{f"sel_{i}": "on" for i in ids}})
        self.assert_true_figure("move")
        self.get(tok, cmd="logout")
        self.assert_true_figure("sign-out")
        for round in range(2):
            r, tok = self.login()
            self.assert_true_figure(f"sign-in again {round}")
            self.get(tok, cmd="show", page="folders")
            self.assert_true_figure(f"folders page again {round}")
            self.get(tok, cmd="logout")
            self.assert_true_figure(f"sign-out again {round}")
        self.assertNotIn("Diskuse negative", r.text)


if __name__ == "__main__":
    unittest.main()
