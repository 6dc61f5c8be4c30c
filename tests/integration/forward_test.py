"""Forwarding stored messages through lighttpd to a real SMTP server: the forward form, the
message sent on unchanged with "Resent-" headers, a note in front of plain and multipart
messages, sending as one's own message, deleting after forwarding, and cookie-only requests.
Every stored message is parsed with Python's email package."""
import re
import unittest

from inbox_case import InboxCase
from mail_parse import parse

PLAIN = (b"From: Carol <carol@example.org>\r\nTo: alice@example.test\r\nCc: dan@example.org\r\n"
         b"Reply-To: carol-reply@example.org\r\nSender: list@example.org\r\n"
         b"Subject: =?UTF-8?B?R3LDvMOfZQ==?= from Carol\r\nDate: Tue, 14 Nov 2023 10:00:00 +0000\r\n"
         b"Message-ID: <orig1@example.org>\r\nMIME-Version: 1.0\r\n"
         b"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         b"Hello Alice,\r\n.\r\n.a line with a dot\r\nGr=C3=BC=C3=9Fe\r\n")
MULTI = (b"From: Erin <erin@example.org>\r\nTo: alice@example.test\r\nSubject: Report attached\r\n"
         b"Date: Tue, 14 Nov 2023 11:00:00 +0000\r\nMessage-ID: <orig2@example.org>\r\nMIME-Version: 1.0\r\n"
         b"Content-Type: multipart/mixed;\r\n boundary=\"XYZ\"\r\n\r\npreamble\r\n--XYZ\r\n"
         b"Content-Type: text/plain\r\n\r\nSee the report.\r\n--XYZ\r\n"
         b"Content-Type: application/octet-stream; name=\"report.bin\"\r\n"
         b"Content-Disposition: attachment; filename=\"report.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         b"AAECAwQFBgcICQ==\r\n--XYZ--\r\n")


class ForwardTest(InboxCase):
    def forward(self, ids, token=True, **fields):
        form = {"cmd": "doforward", "fld": "0", "fwd_list": ",".join(ids) + ",",
                "subject": "(Fwd: From message)"}
        form.update(fields)
        if token:
            form["utoken"] = self.tok
        return self.web.post_form(self.path, form, headers={"Cookie": f"utok={self.tok}"})

    def test_forward_form_lists_the_selection(self):
        a, b = self.deliver(PLAIN, MULTI)
        # Nothing is selected until the user selects it ("Select all" selects every row).
        boxes = re.compile(r'<input type="checkbox" name="sel_\d+"[^>]*>')
        rows = boxes.findall(self.get(cmd="list", fld="0").text)
        self.assertTrue(rows)
        self.assertEqual([r for r in rows if "checked" in r], [])
        rows = boxes.findall(self.get(cmd="list", fld="0", set_selall="checked").text)
        self.assertEqual([r for r in rows if not r.endswith(" checked>")], [])
        r = self.web.post_form(self.path, {"forward": "Forward", "fld": "0", f"sel_{a}": "on", f"sel_{b}": "on",
                                           "utoken": self.tok})
        self.assertIn(f'name="fwd_list" value="{a},{b},"', r.text)
        self.assertIn("Forward 2 message(s)", r.text)
        r = self.get(cmd="forward", fld="0", item=a)
        self.assertIn("Fwd: Grüße from Carol", r.text)

    def test_forward_unchanged_with_resent_headers(self):
        a, = self.deliver(PLAIN)
        r = self.forward([a], to="bob@example.org", cc="eve@example.org")
        self.assertIn('id="sentok"', r.text, r.text[-1500:])
        m = self.st.smtp.wait_messages(1)[0]
        self.assertEqual(sorted(m["rcpt_tos"]), ["bob@example.org", "eve@example.org"])
        msg = parse(m["data"])
        self.assertEqual(msg["subject"], "Fwd: Grüße from Carol")
        self.assertEqual(msg["from"], "Carol <carol@example.org>")
        self.assertEqual(msg["resent-to"], "bob@example.org")
        self.assertEqual(msg["resent-cc"], "eve@example.org")
        self.assertIn("alice@example.test", msg["resent-from"])
        self.assertIsNotNone(msg["resent-date"])
        self.assertNotIn(b"orig1@example.org", m["data"])
        self.assertEqual(msg.get_content().replace("\r\n", "\n"), "Hello Alice,\n.\n.a line with a dot\nGrüße\n")
        self.assertIn("forwarded,", self.index_line(a))

    def test_message_left_on_the_server_is_fetched_and_sent_whole(self):
        body = b"".join(b"line %d of a long message\r\n" % i for i in range(600))
        a, = self.deliver(b"From: Big <big@example.org>\r\nTo: alice@example.test\r\nSubject: Large\r\n\r\n" + body)
        self.assertIn("rbody,", self.index_line(a))
        r = self.forward([a], to="bob@example.org")
        self.assertIn('id="sentok"', r.text, r.text[-1500:])
        msg = parse(self.st.smtp.wait_messages(1)[0]["data"])
        self.assertEqual(msg.get_content().replace("\r\n", "\n"), body.decode().replace("\r\n", "\n"))

    def test_note_in_front_of_plain_and_multipart_messages(self):
        a, b = self.deliver(PLAIN, MULTI)
        self.forward([a, b], to="bob@example.org", fwd_note="Ünïcode note\r\n.\r\nsee below")
        msgs = self.st.smtp.wait_messages(2)
        self.assertEqual(len(msgs), 2)
        plain, multi = (parse(m["data"]) for m in msgs)
        for msg in (plain, multi):
            self.assertEqual(msg.get_content_type(), "multipart/mixed")
            note = msg.get_payload()[0]
            self.assertIn("Ünïcode note\n.\nsee below", note.get_content().replace("\r\n", "\n"))
        self.assertEqual(plain.get_payload()[1].get_content().replace("\r\n", "\n"),
                         "Hello Alice,\n.\n.a line with a dot\nGrüße\n")
        inner = multi.get_payload()[1]
        self.assertEqual(inner.get_content_type(), "multipart/mixed")
        att = [p for p in inner.walk() if p.get_filename() == "report.bin"]
        self.assertEqual(att[0].get_payload(decode=True), bytes(range(10)))

    def test_as_my_own_message_and_delete_after(self):
        a, = self.deliver(PLAIN)
        self.forward([a], to="bob@example.org", v_myfrom="on", action_senddel="on", subject="Mine now")
        m = self.st.smtp.wait_messages(1)[0]
        msg = parse(m["data"])
        self.assertIn("alice@example.test", msg["from"])
        for gone in ("cc", "reply-to", "sender"):
            self.assertIsNone(msg[gone], gone)
        self.assertEqual(msg["to"], "bob@example.org")
        self.assertEqual(msg["subject"], "Mine now")
        self.assertNotIn("14 Nov 2023", msg["date"])
        self.assertNotIn(f'id="m{a}"', self.get(cmd="list", fld="0").text)

    def test_cookie_only_and_bad_requests_send_nothing(self):
        a, = self.deliver(PLAIN)
        r = self.forward([a], token=False, to="evil@attacker.test")
        self.assertNotIn('id="sentok"', r.text)
        for fields in ({"to": ""}, {"to": "bob@example.org", "fwd_list": "999999,"},
                       {"to": "bob@example.org", "fwd_list": "../../etc,"}):
            r = self.forward([a], **fields)
            self.assertNotIn('id="sentok"', r.text)
        self.assertEqual(self.st.smtp.wait_messages(1, timeout=1), [])


if __name__ == "__main__":
    unittest.main()
