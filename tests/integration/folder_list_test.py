"""The inbox through lighttpd against Dovecot: a login lists a 1,000-message mailbox newest
first, a second listing fetches nothing new, download limits leave the rest on the server
(I5/I7), delete-after-fetch empties the server and keep-on-server does not, and the folder
commands (create, move, delete to the trash, empty it) keep every message somewhere."""
import os
import re
import unittest

from harness import Stack

USERS = {"alice": "alicepw", "bob": "bobpw", "carol": "carolpw", "dora": "dorapw"}
ROW = re.compile(r'<tr class="r([01])" id="m(\d+)">')
WHO = re.compile(r'<td class="who" title="[^"]*"><span class="dot"></span>([^<]*)</td>')


class FolderListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS, "seed": {"alice": 1000, "bob": 40, "carol": 30, "dora": 12}},
                       smtp=False,
                       site={"settings": {"fetch_min": "0", "no_trash": "false", "pop_timeout": 20}}).start()
        cls.web = cls.st.web
        cls.path = cls.st.cgi_path

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    def default_dat(self, text):
        with open(os.path.join(self.st.site.workarea, "default.dat"), "w") as f:
            f.write(text)

    def login(self, user):
        form = self.web.get(self.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = self.web.post_form(self.path, {"cmd": "login", "user": user, "pass": USERS[user], "tcode": tcode})
        self.assertEqual(r.status, 200)
        tok = r.cookies()["utok"]
        if 'id="welcome"' in r.text:  # a new user's first page: then the inbox
            r = self.get(tok, cmd="checknew")
        return r, tok

    def get(self, tok, **q):
        q["utoken"] = tok
        return self.web.get(self.path, query=q)

    def post(self, tok, fields):
        fields = dict(fields, utoken=tok)
        return self.web.post_form(self.path, fields)

    def test_a_thousand_messages_newest_first_then_nothing_new(self):
        self.default_dat("max_download_msgs 2000\n")
        r, tok = self.login("alice")
        rows = ROW.findall(r.text)
        self.assertEqual(len(rows), 1000, r.text[-2000:])
        names = [n.strip() for n in WHO.findall(r.text)]
        self.assertEqual(names[0], "Sender 1000")
        self.assertEqual(names[-1], "Sender 1")
        self.assertEqual(names, [f"Sender {k}" for k in range(1000, 0, -1)])
        self.assertTrue(all(read == "0" for read, _ in rows))
        self.assertIn("1000 messages, 1000 unread", r.text)
        # Encoded subjects are shown decoded and nothing from mail escapes as markup.
        self.assertNotIn("=?", r.text)
        # the one script is the page's own, after the content
        self.assertEqual(r.text.lower().count("<script"), 1)
        self.assertGreater(r.text.find("<script>"), r.text.find("</main>"))
        log_before = self.st.site.read_log().count("Fetched ")
        again = self.get(tok, cmd="checknew")
        self.assertEqual(len(ROW.findall(again.text)), 1000)
        self.assertNotIn('id="newcount"', again.text)
        self.assertEqual(self.st.site.read_log().count("Fetched "), log_before)
        self.assertEqual(self.st.pop3.message_count("alice"), 1000)  # kept on the server

    def test_limits_leave_the_rest_on_the_server(self):
        for settings, user, code in (({}, "bob", "I5"), ({"last_first": "true"}, "carol", "I7")):
            with self.subTest(code=code):
                self.st.site.write_settings(**settings)
                self.default_dat("max_download_msgs 10\n")
                r, tok = self.login(user)
                self.assertIn(code, r.text)
                self.assertLessEqual(len(ROW.findall(r.text)), 11)
                self.assertEqual(self.st.pop3.message_count(user), {"bob": 40, "carol": 30}[user])
        self.st.site.write_settings(last_first="false")
        self.default_dat("")

    def test_delete_after_fetch_and_folder_commands(self):
        self.st.site.write_settings(pop_delete_default="true")
        try:
            r, tok = self.login("dora")
        finally:
            self.st.site.write_settings(pop_delete_default="")
        ids = [int(i) for _, i in ROW.findall(r.text)]
        self.assertEqual(len(ids), 12)
        self.assertEqual(self.st.pop3.message_count("dora"), 0)

        made = self.post(tok, {"newname": "Receipts", "fld_create": "Create"})
        self.assertIn("Receipts", made.text)
        num = int(re.search(r'<tr id="f(\d+)"><td><a href="[^"]*">Receipts</a>', made.text).group(1))
        moved = self.post(tok, {"fld": "0", "dstfld": str(num), "movesel": "Move",
                                **{f"sel_{i}": "on" for i in ids[:3]}})
        self.assertEqual(len(ROW.findall(moved.text)), 9)
        folder = self.get(tok, cmd="list", fld=str(num))
        self.assertEqual(len(ROW.findall(folder.text)), 3)
        # Delete one to the trash, then empty it.
        one = ROW.findall(folder.text)[0][1]
        self.post(tok, {"fld": str(num), "delsel": "Delete", f"sel_{one}": "on"})
        trash = self.get(tok, cmd="list_waste")
        self.assertEqual(len(ROW.findall(trash.text)), 1)
        self.assertIn("Your trash has been emptied", self.get(tok, cmd="empty").text)
        self.assertEqual(len(ROW.findall(self.get(tok, cmd="list_waste").text)), 0)
        folders = self.get(tok, cmd="show", page="folders")
        self.assertRegex(folders.text, r'<tr id="ftotal"><td>Total</td><td>11</td>')
        # A lost index comes back from the message files with the rebuild command.
        udir = [d for d in self.st.site.user_dirs() if "dora" in d][0]
        os.remove(os.path.join(udir, str(num), "index.dat"))
        rebuilt = self.get(tok, cmd="rebuild_indexes")
        self.assertNotIn('id="error"', rebuilt.text)
        self.assertIn("Receipts", rebuilt.text)
        self.assertEqual(len(ROW.findall(self.get(tok, cmd="list", fld=str(num)).text)), 2)


if __name__ == "__main__":
    unittest.main()
