"""Changing a POP3 password at a POPPASS service (the verified stand-in that edits Dovecot's
passwd-file): the change page, a refused change leaves everything as it was, and after a
change the user signs in with the new password only. Hostile requests (no token in the
request, an account the user does not have, line breaks in a password) change nothing."""
import os
import re
import subprocess
import sys
import unittest

from harness import Stack
from harness.util import free_port, wait_port

PEERS = os.environ.get("QP_PEERS_DIR", "/work/shared/peers")
POPPASS = os.path.join(PEERS, "poppass-server.py")


@unittest.skipUnless(os.path.exists(POPPASS), "no POPPASS stand-in")
class ChPassTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        port = free_port()
        cls.st = Stack(pop3={"users": {"alice": "alicepw", "bob": "bobpw"}},
                       site={"settings": {"poppass_port": str(port)}}).start()
        cls.peer = subprocess.Popen([sys.executable, POPPASS, "--port", str(port),
                                     "--users-file", cls.st.pop3.users_file, "--fail-delay", "0"])
        wait_port(port, cls.peer)
        cls.web, cls.path = cls.st.web, cls.st.cgi_path

    @classmethod
    def tearDownClass(cls):
        cls.peer.terminate()
        cls.peer.wait()
        cls.st.stop()

    def login(self, user, pw):
        form = self.web.get(self.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = self.web.post_form(self.path, {"cmd": "login", "user": user, "pass": pw, "tcode": tcode})
        return r.cookies().get("utok")

    def post(self, tok, fields, token_in_form=True):
        if token_in_form:
            fields = dict(fields, utoken=tok)
        return self.web.post_form(self.path, dict(fields, must_lock="1"), headers={"Cookie": f"utok={tok}"})

    def stored(self, user):
        with open(self.st.pop3.users_file) as f:
            return next(l.split(":")[1] for l in f if l.startswith(user + ":"))

    def change(self, tok, old, new1, new2=None, host="127.0.0.1", user="alice", **kw):
        return self.post(tok, {"do_ch_pass": "1", "pop_name": host, "pop_user": user, "old_pass": old,
                               "new_pass1": new1, "new_pass2": new1 if new2 is None else new2}, **kw)

    def test_change_then_sign_in_with_new_password(self):
        tok = self.login("bob", "bobpw")
        self.assertTrue(tok)
        page = self.post(tok, {"set_pass0": "1"}).text
        self.assertIn('id="chpassform"', page)
        self.assertIn('name="pop_user" value="bob"', page)
        self.assertIn('name="pop_name" value="127.0.0.1"', page)

        r = self.change(tok, "bobpw", "n3w secret", user="bob")
        self.assertIn("Password change succeeded", r.text)
        self.assertEqual(self.stored("bob"), "{PLAIN}n3w secret")
        self.assertIsNone(self.login("bob", "bobpw"))
        self.assertTrue(self.login("bob", "n3w secret"))

    def test_refusals_change_nothing(self):
        tok = self.login("alice", "alicepw")
        cases = [
            # (what, request, text on the page)
            ("new entries differ", dict(old="alicepw", new1="a1", new2="a2"),
             "The two new password entries dont match"),
            ("wrong old password", dict(old="nope", new1="x1"), "Change password failed"),
            ("token only in the cookie", dict(old="alicepw", new1="x2", token_in_form=False), None),
            ("another host", dict(old="alicepw", new1="x3", host="127.0.0.2"), None),
            ("another user", dict(old="bobpw", new1="x4", user="bob"), None),
            ("line break smuggles a command", dict(old="alicepw", new1="x5\r\nquit"), "Change password failed"),
        ]
        for what, req, text in cases:
            with self.subTest(what):
                r = self.change(tok, **req)
                self.assertEqual(self.stored("alice"), "{PLAIN}alicepw")
                self.assertNotIn("Password change succeeded", r.text)
                if text:
                    self.assertIn(text, r.text)
        self.assertTrue(self.login("alice", "alicepw"))


if __name__ == "__main__":
    unittest.main()
