"""Mail servers that fail in the middle: a POP3 server that drops the connection inside a
message, answers slowly, stalls, or sends more than it announced, and an SMTP server that
drops the connection after the message. After each fault the server behaves again, and the
next check must show every message once, whole, with user.dat and the indexes sound."""
import unittest

from harness import FakePop3, FakeSmtp, Site
from mail_store import (Visitor, fault_message, held_messages, is_placeholder, is_whole,
                        store_problems)

COUNT = 5
TARGET = 3  # the message the fault hits


class FaultyPop3(FakePop3):
    """A POP3 server whose first `times` answers to RETR of message `target` go wrong:
    "drop" sends half of it and closes, "stall" sends half and then nothing, "slow" sends
    it a line every `gap` seconds, "longer" sends `extra` more lines than LIST announced.
    "quit" drops the connection at QUIT after a DELE instead (the deletions never happen)."""

    def __init__(self, mode, target=TARGET, times=1, gap=0.05, extra=0, **kw):
        super().__init__(**kw)
        self.mode, self.target, self.times, self.gap, self.extra = mode, target, times, gap, extra
        self.faults = 0

    def _fault(self, conn, verb):
        if verb == "DELE":
            conn.deleted = True
        if verb == "QUIT" and self.mode == "quit" and getattr(conn, "deleted", False) \
                and self.faults < self.times:
            self.faults += 1
            return True
        return super()._fault(conn, verb)

    def send_answer(self, conn, verb, n, wire):
        if verb != "RETR" or n != self.target or self.mode == "quit" or self.faults >= self.times:
            return conn.send_raw(wire)
        self.faults += 1
        if self.mode == "longer":
            pad = b"".join(b"padding line %d " % i + b"y" * 60 + b"\r\n" for i in range(self.extra))
            return conn.send_raw(pad + wire)
        half = wire[: len(wire) // 2]
        if self.mode == "drop":
            conn.send_raw(half)
            conn.close()
        elif self.mode == "stall":
            conn.send_raw(half)
            conn.hang()
        elif self.mode == "slow":
            for line in wire.split(b"\r\n")[:-1]:
                if self._stopping.wait(self.gap):
                    return
                conn.send_raw(line + b"\r\n")


class PeerFaultsTest(unittest.TestCase):
    def fresh(self, pop, **settings):
        site = Site(settings={"port": pop.port, "fetch_min": 0, "pop_timeout": 10, **settings})
        self.addCleanup(site.cleanup)
        visitor = Visitor.cgi(site, "alice", "alicepw")
        return site, visitor

    def assert_sound(self, site, step):
        (udir,) = site.user_dirs()
        self.assertEqual(store_problems(udir), [], step)
        return udir

    def assert_each_once(self, udir, step, allow_placeholder=()):
        held = held_messages(udir)
        for n in range(1, COUNT + 1):
            copies = held.get(f"<fault.{n}@example.test>", [])
            self.assertEqual(len(copies), 1, f"{step}: message {n} held {len(copies)} times")
            data = copies[0][2]
            ok = is_whole(data, n) or (n in allow_placeholder and is_placeholder(data))
            self.assertTrue(ok, f"{step}: message {n} not whole: {data!r:.300}")
        self.assertEqual(len(held), COUNT, f"{step}: {sorted(held)}")

    def test_pop3_faults_lose_and_duplicate_nothing(self):
        msgs = [fault_message(n) for n in range(1, COUNT + 1)]
        cases = [
            # name, server, settings, message kept as headers only for good
            ("dropped inside a message", dict(mode="drop"), {}, ()),
            ("dropped inside a message, delete after fetch", dict(mode="drop"),
             {"pop_delete_default": "true"}, ()),
            ("dropped twice in a row", dict(mode="drop", times=2), {}, ()),
            ("stalls past the time-out", dict(mode="stall"), {"pop_timeout": 2}, ()),
            ("answers slowly", dict(mode="slow", gap=0.05), {}, ()),
            ("longer than announced, within the slack", dict(mode="longer", extra=20), {}, ()),
            ("far longer than announced", dict(mode="longer", extra=2000),
             {"pop_message_slack": 4000}, (TARGET,)),
            ("dropped at QUIT, delete after fetch", dict(mode="quit"), {"pop_delete_default": "true"}, ()),
        ]
        for name, server, settings, headers_only in cases:
            with self.subTest(name), FaultyPop3(messages=msgs, **server) as pop:
                site, visitor = self.fresh(pop, **settings)
                visitor.login()
                for attempt in range(server.get("times", 1)):
                    visitor.get(cmd="checknew")
                    udir = self.assert_sound(site, f"after fault {attempt + 1}")
                    held = held_messages(udir)
                    for n in range(1, COUNT + 1):
                        copies = held.get(f"<fault.{n}@example.test>", [])
                        self.assertLessEqual(len(copies), 1, f"message {n} twice after the fault")
                        # Nothing cut off is ever kept as if it were the message.
                        if copies and copies[0][2] and f"BODY-{n} line 0".encode() in copies[0][2]:
                            self.assertTrue(is_whole(copies[0][2], n), f"message {n} kept cut off")
                self.assertEqual(pop.faults, server.get("times", 1), "the faults did not happen")
                # The server behaves again: two more checks bring everything once.
                for check in range(2):
                    visitor.get(cmd="checknew")
                    udir = self.assert_sound(site, f"check {check + 1} after the fault")
                    self.assert_each_once(udir, f"check {check + 1} after the fault", headers_only)
                self.assertEqual(len(visitor.rows()), COUNT)
                if settings.get("pop_delete_default"):
                    self.assertEqual(pop.messages, [], "delete after fetch left mail on the server")

    def test_smtp_drop_after_the_message_is_a_failure(self):
        class DropAfterData(FakeSmtp):
            """Reads the whole message, then closes without a reply (or at the DATA
            command itself, before the message)."""

            def __init__(self, at, **kw):
                super().__init__(**kw)
                self.at = at

            def session(self, conn):
                real = conn.read_data

                def cut():
                    if self.at == "after the message":
                        real()
                    return None
                conn.read_data = cut
                if self.at == "at DATA":
                    self.close_on = "DATA"
                super().session(conn)

        for at in ("after the message", "at DATA"):
            with self.subTest(at), FakePop3() as pop, DropAfterData(at) as smtp:
                site, visitor = self.fresh(pop, smtp_port=smtp.port)
                visitor.login()
                page = visitor.post(cmd="send", to="bob@example.org", subject="lost in transit",
                                    message="hello", copyself="on")
                self.assertNotIn('id="sentok"', page)
                self.assertIn('id="error"', page)
                self.assertEqual(smtp.messages, [])
                udir = self.assert_sound(site, "after the failed send")
                # Nothing claims it was sent: no copy was filed.
                self.assertEqual(held_messages(udir), {})


if __name__ == "__main__":
    unittest.main(verbosity=2)
