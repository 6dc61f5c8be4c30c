"""Mail rules against Dovecot and the SMTP sink, through lighttpd: a rule that moves mail
from one sender files it on the next fetch, a forward rule delivers a copy with Resent-
headers, a delete rule leaves nothing in the inbox or on the server, a rule whose folder is
gone tells the user and keeps the message, and the rule log on the page is encoded."""
import os
import re
import unittest

from mail_parse import parse
from harness import Stack

USERS = {"alice": "alicepw", "bob": "bobpw"}


def mail(sender, subject, body="hello\r\n"):
    return (f"From: {sender}\r\nTo: alice@example.test\r\nSubject: {subject}\r\n"
            f"Message-ID: <{abs(hash((sender, subject)))}@example.test>\r\n\r\n{body}").encode()


class RulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS},
                       site={"settings": {"fetch_min": "0", "domain": "example.test", "no_trash": "false",
                                          "pop_delete_default": "false"}}).start()
        cls.web, cls.path, cls.site = cls.st.web, cls.st.cgi_path, cls.st.site
        form = cls.web.get(cls.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = cls.web.post_form(cls.path, {"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        cls.tok = r.cookies()["utok"]
        cls.post({"fld_create": "Create", "newname": "work"})

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    @classmethod
    def post(cls, fields):
        return cls.web.post_form(cls.path, dict(fields, utoken=cls.tok), headers={"Cookie": f"utok={cls.tok}"})

    @classmethod
    def user_dir(cls):
        return next(d for d in cls.site.user_dirs() if os.path.basename(d).startswith("alice@"))

    def set_rules(self, rules):
        """Rule records written into the user data file (the checksum lines dropped)."""
        dat = os.path.join(self.user_dir(), "user.dat")
        with open(dat) as f:
            lines = [l for l in f.read().splitlines()
                     if not l.startswith(("rule ", "has_checksum", "checksum"))]
        for n, (hdr, text, action, folder, addr) in enumerate(rules):
            lines.append(f"rule {n} {hdr}\t{text}\t{action}\t{folder}\t{addr}\t0\t")
        with open(dat, "w") as f:
            f.write("\n".join(lines) + "\n")

    def subjects(self, folder):
        path = os.path.join(self.user_dir(), str(folder), "index.dat")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            return sorted(l.split("\t")[4] for l in f if l.count("\t") > 10)

    def fetch(self):
        r = self.web.get(self.path + "?cmd=list&fld=0&checknew=1&utoken=" + self.tok.replace("@", "%40"),
                         headers={"Cookie": f"utok={self.tok}"})
        self.assertEqual(r.status, 200)
        return r.text

    def setUp(self):
        self.st.smtp.clear()

    def test_move_copy_forward_delete_on_the_next_fetch(self):
        self.set_rules([("From", "boss@", "Move", "work", ""),
                        ("Subject", "REPORT", "Copy", "work", ""),
                        ("Subject", "report", "Forward", "", "archive@example.org"),
                        ("Body", "buy now", "Delete", "", ""),
                        ("From", "spam", "Move", "work", "")])
        on_server = self.st.pop3.message_count("alice")
        self.st.pop3.add_messages("alice", [mail("The Boss <boss@corp.test>", "plans"),
                                            mail("carol@example.org", "weekly report"),
                                            mail("dave@example.org", "offer", "cheap\r\nBUY NOW\r\n"),
                                            mail("erin@example.org", "just hello")])
        page = self.fetch()
        inbox, work, trash = self.subjects(0), self.subjects(3), self.subjects(1)
        self.assertEqual([s for s in ("plans", "weekly report", "offer", "just hello") if s in inbox],
                         ["weekly report", "just hello"])
        self.assertEqual(work, ["plans", "weekly report"], (inbox, trash, re.findall(r"<pre.*?</pre>", page, re.S), self.site.read_log()[-3000:]))
        self.assertIn("offer", trash)
        # Mail kept on the server leaves it when a rule takes it out of the inbox.
        self.assertEqual(self.st.pop3.message_count("alice"), on_server + 2)
        self.assertIn("Moving (plans The Boss &lt;boss@corp.test&gt;) to (work) matched (boss@)", page)
        (m,) = self.st.smtp.wait_messages(1, timeout=10)
        self.assertEqual(m["rcpt_tos"], ["archive@example.org"])
        msg = parse(m["data"])
        self.assertEqual(msg["subject"], "weekly report")
        self.assertEqual(msg["resent-to"], "archive@example.org")
        self.assertEqual(msg["resent-from"], "alice@example.test")
        # The next fetch finds nothing new and files nothing twice.
        self.fetch()
        self.assertEqual(self.subjects(3), ["plans", "weekly report"])

    def test_missing_folder_keeps_the_message_and_the_log_is_encoded(self):
        self.set_rules([("Subject", "gone", "Move", "no such folder", "")])
        self.st.pop3.add_messages("alice", [mail("x@example.org", "<b>gone</b> soon")])
        page = self.fetch()
        self.assertIn("&lt;b&gt;gone&lt;/b&gt; soon", page)
        self.assertNotIn("<b>gone</b>", page)
        self.assertIn("copy: Could not find folder (no such folder)", page)
        self.assertIn("<b>gone</b> soon", self.subjects(0))


    def user_data(self):
        with open(os.path.join(self.user_dir(), "user.dat")) as f:
            return f.read()

    def stored(self, key):
        return [l[len(key) + 1:] for l in self.user_data().splitlines() if l.startswith(key + " ")]

    def test_preferences_store_a_second_account_only_with_its_password_and_a_rule_from_the_form(self):
        port = str(self.st.pop3.port)
        wrong = self.post({"saveconfig": "1", "pop_name1": "127.0.0.1", "pop_user1": "bob",
                           "pop_pass1": "not-bobs", "pop_port1": port, "sig": "Regards"})
        self.assertIn("did not accept the user name and password of account 1", wrong.text)
        self.assertFalse([l for l in self.stored("pophost") if l.startswith("1 ")])
        self.assertEqual(self.stored("sig"), ["Regards"])  # the rest of the form was stored
        self.post({"saveconfig": "1", "pop_name1": "127.0.0.1", "pop_user1": "bob", "pop_pass1": "bobpw",
                   "pop_port1": port, "r_hdr0": "Subject", "r_contains0": "invoice", "r_action0": "Move",
                   "r_folder0": "work", "r_addr0": ""})
        (slot1,) = [l for l in self.stored("pophost") if l.startswith("1 ")]
        self.assertTrue(slot1.startswith("1 127.0.0.1\tbob\t"), slot1)
        self.assertNotIn("bobpw", self.user_data())
        page = self.web.get(self.path + "?cmd=config&utoken=" + self.tok.replace("@", "%40"),
                            headers={"Cookie": f"utok={self.tok}"}).text
        self.assertIn('value="bob"', page)
        self.assertNotIn("bobpw", page)
        self.assertIn('value="invoice"', page)
        self.st.pop3.add_messages("alice", [mail("shop@example.org", "Your invoice 42")])
        self.fetch()
        self.assertIn("Your invoice 42", self.subjects(3))
        self.assertNotIn("Your invoice 42", self.subjects(0))

    def test_the_welcome_page_stores_the_name_and_keeps_the_rest(self):
        form = self.web.get(self.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = self.web.post_form(self.path, {"cmd": "login", "user": "bob", "pass": "bobpw", "tcode": tcode})
        self.assertIn('id="newuserform"', r.text)
        tok = r.cookies()["utok"]
        token = re.search(r'name="utoken" value="([^"]+)"', r.text).group(1)
        page = self.web.post_form(self.path, {"utoken": token, "must_lock": "1", "saveconfig": "1",
                                              "real_name": "Bob <b>B</b>", "dflt_reply": "bob@example.test"},
                                  headers={"Cookie": f"utok={tok}"})
        self.assertIn('id="okmsg"', page.text)
        bob = next(d for d in self.site.user_dirs() if os.path.basename(d).startswith("bob@"))
        with open(os.path.join(bob, "user.dat")) as f:
            lines = f.read().splitlines()
        self.assertIn("real_name Bob <b>B</b>", lines)
        self.assertEqual([l for l in lines if l.startswith("folder 0 ")], ["folder 0 New Mail"])

    def test_a_store_with_only_the_cookie_changes_nothing(self):
        rules_before = self.stored("rule")
        self.web.post_form(self.path, {"saveconfig": "1", "sig": "forged", "dflt_reply": "evil@attacker.test",
                                           "r_hdr0": "From", "r_contains0": "@", "r_action0": "Delete"},
                               headers={"Cookie": f"utok={self.tok}"})
        self.assertNotIn("forged", self.user_data())
        self.assertEqual(self.stored("rule"), rules_before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
