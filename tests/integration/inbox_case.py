"""A test case with a signed-in user ("alice", domain example.test) on a whole stack (Dovecot,
the SMTP sink, lighttpd): messages are delivered to the inbox and fetched, pages are asked for
with the session token (or, to test refusals, with the cookie alone)."""
import glob
import os
import re
import unittest

from harness import Stack

USERS = {"alice": "alicepw"}
ROW = re.compile(r'<tr class="r[01]" id="m(\d+)">')


class InboxCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS},
                       site={"settings": {"fetch_min": "0", "domain": "example.test"}}).start()
        cls.web, cls.path = cls.st.web, cls.st.cgi_path
        form = cls.web.get(cls.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = cls.web.post_form(cls.path, {"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        cls.tok = r.cookies()["utok"]

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    def setUp(self):
        self.st.smtp.clear()

    def get(self, token=True, **q):
        if token:
            q["utoken"] = self.tok
        return self.web.get(self.path, query=q, headers={"Cookie": f"utok={self.tok}"})

    def deliver(self, *messages):
        """The messages in the inbox; their ids, oldest first."""
        before = set(ROW.findall(self.get(cmd="checknew").text))
        self.st.pop3.add_messages("alice", list(messages))
        ids = [i for i in ROW.findall(self.get(cmd="checknew").text) if i not in before]
        self.assertEqual(len(ids), len(messages))
        return sorted(ids, key=int)

    def index_line(self, item):
        """The message's record in the folder indexes ("" when none holds it)."""
        text = ""
        for p in glob.glob(os.path.join(self.st.site.workarea, "**", "index.dat"), recursive=True):
            with open(p, errors="replace") as f:
                text += f.read()
        m = re.search(rf"(?m)^{item}\t.*$", text)
        return m.group(0) if m else ""
