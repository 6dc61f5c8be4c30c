"""Supervised accounts against Dovecot and the SMTP sink, through lighttpd: a parent takes a
child on with the child's password, stores its accept list; the child's mail from an unknown
sender reaches the parent (with the marks that name the child) and not the child; after the
parent accepts it the sender is on the child's accept list and the message goes on to the
child; mail between child and parent is never held; another user cannot change the child's
lists; a request with only the cookie changes nothing; release removes every mark."""
import os
import re
import unittest

from mail_parse import parse
from harness import Stack

USERS = {"mum": "mumpw", "kid": "kidpw", "eve": "evepw"}


def mail(sender, to, subject):
    return (f"From: {sender}\r\nTo: {to}\r\nSubject: {subject}\r\n"
            f"Message-ID: <{abs(hash((sender, subject)))}@example.test>\r\n\r\nhello\r\n").encode()


class ChildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS},
                       site={"settings": {"fetch_min": "0", "domain": "example.test",
                                          "pop_delete_default": "true"}}).start()
        cls.web, cls.path, cls.site = cls.st.web, cls.st.cgi_path, cls.st.site
        cls.tok = {u: cls.login(u) for u in USERS}

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    @classmethod
    def login(cls, user):
        form = cls.web.get(cls.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = cls.web.post_form(cls.path, {"cmd": "login", "user": user, "pass": USERS[user], "tcode": tcode})
        return r.cookies()["utok"]

    def post(self, user, fields, proven=True):
        tok = self.tok[user]
        return self.web.post_form(self.path, dict(fields, utoken=tok) if proven else fields,
                                  headers={"Cookie": f"utok={tok}"})

    def fetch(self, user):
        tok = self.tok[user]
        return self.web.get(self.path + "?cmd=list&fld=0&checknew=1&utoken=" + tok.replace("@", "%40"),
                            headers={"Cookie": f"utok={tok}"}).text

    def user_data(self, user):
        d = next(d for d in self.site.user_dirs() if os.path.basename(d).startswith(user + "@"))
        with open(os.path.join(d, "user.dat")) as f:
            return f.read().splitlines()

    def inbox(self, user):
        d = next(d for d in self.site.user_dirs() if os.path.basename(d).startswith(user + "@"))
        path = os.path.join(d, "0", "index.dat")
        if not os.path.exists(path):
            return {}
        with open(path, encoding="utf-8", errors="replace") as f:
            return {l.split("\t")[4]: l.split("\t")[0] for l in f if l.count("\t") > 10}

    def test_every_changing_command_refuses_a_request_with_only_the_cookie(self):
        before = {u: self.user_data(u) for u in USERS}
        for fields in ({"child_load": "1", "child_new": "kid", "child_pass": "kidpw"},
                       {"child_save": "1", "child_edit": "kid", "ch_accept_from": "x@evil.test"},
                       {"child_release": "1", "child_edit": "kid"},
                       {"child_accept": "1", "fld": "0", "item": "1"},
                       {"child_reject": "1", "fld": "0", "item": "1"},
                       {"reject": "1", "fld": "0", "item": "1"},
                       {"saveconfig": "1", "sig": "forged"}):
            r = self.post("eve", fields, proven=False)
            self.assertIn("did not come from your pages", r.text, fields)
        for u in USERS:
            self.assertEqual([l for l in self.user_data(u) if not l.startswith(("log_time", "remote_addr"))],
                             [l for l in before[u] if not l.startswith(("log_time", "remote_addr"))], u)

    def test_supervision_from_taking_on_to_release(self):
        # Taking on needs the child's password; another user without it gets nothing.
        r = self.post("eve", {"child_load": "1", "child_new": "kid", "child_pass": "wrong"})
        self.assertIn("Not registered as parent of kid@127.0.0.1", r.text)
        r = self.post("mum", {"child_load": "1", "child_new": "kid", "child_pass": "kidpw"})
        self.assertIn("parent mum@example.test", self.user_data("kid"))
        self.assertIn("ch: kid@127.0.0.1", self.user_data("mum"))
        self.post("mum", {"child_save": "1", "child_edit": "kid@127.0.0.1",
                          "ch_accept_from": "friend@example.org\r\n*@school.test"})
        kid = self.user_data("kid")
        self.assertIn("af: friend@example.org", kid)
        self.assertIn("af: *@school.test", kid)
        # Others cannot change the lists: not with the token and the address, not with the cookie alone.
        r = self.post("eve", {"child_save": "1", "child_edit": "kid@127.0.0.1", "ch_accept_from": "eve@evil.test"})
        self.assertIn("Not registered as parent of kid@127.0.0.1", r.text)
        self.post("mum", {"child_save": "1", "child_edit": "kid@127.0.0.1", "ch_accept_from": "x@evil.test"},
                  proven=False)
        self.assertNotIn("af: x@evil.test", self.user_data("kid"))
        self.assertNotIn("af: eve@evil.test", self.user_data("kid"))

        # The child's fetch: known senders and the parent pass, a stranger is held for the parent.
        self.st.smtp.clear()
        self.st.pop3.add_messages("kid", [mail("friend@example.org", "kid@example.test", "from a friend"),
                                          mail("Teacher <t@school.test>", "kid@example.test", "homework"),
                                          mail("mum@example.test", "kid@example.test", "dinner"),
                                          mail("Stranger <stranger@elsewhere.test>", "kid@example.test", "hi kid")])
        self.fetch("kid")
        inbox = self.inbox("kid")
        self.assertIn("from a friend", inbox)
        self.assertIn("homework", inbox)
        self.assertIn("dinner", inbox)
        self.assertNotIn("hi kid", inbox)
        (held,) = self.st.smtp.wait_messages(1, timeout=10)
        self.assertEqual(held["rcpt_tos"], ["mum@example.test"])
        msg = parse(held["data"])
        self.assertEqual(msg["x-child-to"], "kid@127.0.0.1")
        self.assertEqual(msg["qxflags"], "1")
        self.assertEqual(msg["subject"], "hi kid")

        # The parent accepts the sender: the child's file gets it, the message goes on.
        self.st.smtp.clear()
        self.st.pop3.add_messages("mum", [held["data"]])
        self.fetch("mum")
        item = self.inbox("mum")["hi kid"]
        self.post("mum", {"child_accept": "1", "fld": "0", "item": item})
        self.assertIn("af: stranger@elsewhere.test", self.user_data("kid"))
        self.assertNotIn("hi kid", self.inbox("mum"))
        (passed,) = self.st.smtp.wait_messages(1, timeout=10)
        self.assertEqual(passed["rcpt_tos"], ["kid@example.test"])
        self.assertIsNone(parse(passed["data"])["qxflags"])
        # Delivered again to the child, it now passes.
        self.st.pop3.add_messages("kid", [passed["data"]])
        self.fetch("kid")
        self.assertIn("hi kid", self.inbox("kid"))

        # A child cannot supervise; release removes every mark.
        r = self.post("kid", {"child_save": "1", "child_edit": "eve"})
        self.assertIn("Sorry children cant be parents", r.text)
        self.post("mum", {"child_release": "1", "child_edit": "kid@127.0.0.1"})
        kid = self.user_data("kid")
        self.assertFalse([l for l in kid if l.startswith(("af:", "rf:", "parent"))], kid)
        self.assertNotIn("ch: kid@127.0.0.1", self.user_data("mum"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
