"""Limits of the POP3 conversation of one request, against fake servers that a real one
would never be: one that never ends a message and one that drips it out line by line.
What is asserted is what the program kept, never how long it took."""
import glob
import os
import re
import threading
import unittest
import urllib.parse

from harness import Site
from harness.fake import FakePop3


def message(n, body_lines=3):
    body = "".join(f"BODY-{n} line {i}\n" for i in range(body_lines))
    return (f"From: sender{n}@example.test\nSubject: message {n}\nMessage-ID: <m{n}@example.test>\n\n"
            f"{body}").encode()


class EndlessPop3(FakePop3):
    """Message `bad` is announced small but its RETR answer never ends."""

    def __init__(self, bad, **kw):
        super().__init__(**kw)
        self.bad = bad

    def send_answer(self, conn, verb, n, wire):
        if verb != "RETR" or n != self.bad:
            return conn.send_raw(wire)
        conn.send_raw(wire[:-3])  # the message without its closing "."
        line = b"x" * 70 + b"\r\n"
        try:
            while not self._stopping.is_set():
                conn.sock.sendall(line * 200)
        except OSError:
            pass


class DripPop3(FakePop3):
    """Message `slow` comes one line every `gap` seconds, without end."""

    def __init__(self, slow, gap=0.3, **kw):
        super().__init__(**kw)
        self.slow, self.gap = slow, gap
        self.stop_drip = threading.Event()

    def send_answer(self, conn, verb, n, wire):
        if verb != "RETR" or n != self.slow:
            return conn.send_raw(wire)
        try:
            while not self.stop_drip.wait(self.gap):
                conn.sock.sendall(b"drip\r\n")
        except OSError:
            pass

    def stop(self):
        self.stop_drip.set()
        super().stop()


class PopLimitsTest(unittest.TestCase):
    def site(self, pop, **settings):
        s = Site(settings={"pophost": "127.0.0.1", "port": pop.port, "pop_timeout": 10, **settings})
        self.addCleanup(s.cleanup)
        return s

    def login(self, site):
        page = site.run(query="")
        m = re.search(r'name="tcode" value="(\d+)"', page.text)
        fields = {"cmd": "login", "user": "alice", "pass": "alicepw"}
        if m:
            fields["tcode"] = m.group(1)
        r = site.run(form=fields, timeout=120)
        cookies = dict(c.split(";", 1)[0].split("=", 1) for c in r.get_all("set-cookie"))
        self.assertIn("utok", cookies, r.text)
        self.cookies = cookies
        # A new user first sees the welcome page: the inbox is the next request.
        return self.open(site, "list")

    def open(self, site, cmd):
        return site.run(query=f"cmd={cmd}&utoken=" + urllib.parse.quote(self.cookies["utok"]),
                        cookies=self.cookies, timeout=120)

    def inbox(self, site):
        """The message files of the inbox by the text in them, and the index lines."""
        (d,) = site.user_dirs()
        files = {}
        for path in glob.glob(os.path.join(d, "0", "m_*.dat")):
            with open(path, "rb") as f:
                files[os.path.basename(path)] = f.read()
        with open(os.path.join(d, "0", "index.dat"), errors="replace") as f:
            index = f.read()
        return files, index

    def retr_count(self, pop, n):
        return sum(1 for line in pop.client_lines() if line.strip().upper() == f"RETR {n}")

    def kept_whole(self, files, n, lines=3):
        want = b"".join(f"BODY-{n} line {i}\n".encode() for i in range(lines))
        return any(want in data for data in files.values())

    def placeholder(self, files, n):
        """The one file of message n, which must be a headers-only placeholder."""
        found = [d for d in files.values() if f"Subject: message {n}".encode() in d]
        self.assertEqual(len(found), 1, files)
        self.assertIn(b"rbody,", found[0])
        return found[0]

    def test_a_message_that_never_ends_is_kept_as_its_headers(self):
        with EndlessPop3(bad=2, messages=[message(1), message(2), message(3)]) as pop:
            site = self.site(pop, pop_message_slack=2000)
            r = self.login(site)
            self.assertIn(b"I13: ", r.raw)
            files, index = self.inbox(site)
            self.assertTrue(self.kept_whole(files, 1), files)
            self.assertTrue(self.kept_whole(files, 3), files)  # after the one that never ended
            self.assertNotIn(b"x" * 70, self.placeholder(files, 2))
            self.assertIn("toolong,", index)
            self.assertEqual(self.retr_count(pop, 2), 1)
            # The next visit does not download it again.
            self.login(site)
            self.assertEqual(self.retr_count(pop, 2), 1)

    def test_a_server_that_drips_ends_the_conversation_with_what_was_complete(self):
        with DripPop3(slow=2) as pop:
            # The user signs in while the mailbox is empty and the limit is generous, so that
            # the limited request (a check, allowed at once) holds one conversation only: a
            # busy machine must not spend the limit on signing in. Each line then comes well
            # within pop_timeout: only the limit of the whole conversation can end it.
            site = self.site(pop, pop_timeout=30)
            self.login(site)
            with pop._lock:
                pop.messages = [message(1), message(2), message(3)]
                pop.uidls = ["uid1", "uid2", "uid3"]
            site.write_settings(pop_conversation=5, fetch_min=0)
            r = self.open(site, "checknew")
            self.assertIn(b"I12: ", r.raw)
            files, index = self.inbox(site)
            self.assertTrue(self.kept_whole(files, 1), files)
            self.assertFalse(any(b"drip" in d for d in files.values()), files)
            self.placeholder(files, 2)
            self.assertNotIn("toolong,", index)  # its body may still be fetched when opened


if __name__ == "__main__":
    unittest.main(verbosity=2)
