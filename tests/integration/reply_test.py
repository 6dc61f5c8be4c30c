"""Answering stored messages through lighttpd: reply, reply to all and the edited forward open
the compose form filled from the message (addresses, subject, the text quoted in UTF-8), mark
the message, and what the form then sends reaches a real SMTP server (an answer with
In-Reply-To and References). Hostile headers and
bodies stay text on the form; cookie-only requests change nothing."""
import html
import re
import unittest
from xml.etree import ElementTree

from inbox_case import InboxCase
from mail_parse import attachments, parse

LATIN1 = (b"From: Carol <carol@example.org>\r\nTo: alice@example.test, bob@example.org\r\n"
          b"Cc: Dan <dan@example.org>, Alice Again <ALICE@example.test>\r\n"
          b"Reply-To: carol-reply@example.org\r\n"
          b"Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= from Carol\r\nDate: Tue, 14 Nov 2023 10:00:00 +0000\r\n"
          b"Message-ID: <orig1@example.org>\r\nMIME-Version: 1.0\r\n"
          b"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
          b"Hello Alice,\r\n.\r\nGr=FC=DFe\r\n")
MULTI = (b"From: Erin <erin@example.org>\r\nTo: alice@example.test\r\nSubject: Re: Report attached\r\n"
         b"Date: Tue, 14 Nov 2023 11:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         b"Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\n"
         b"Content-Type: multipart/alternative; boundary=\"ALT\"\r\n\r\n--ALT\r\n"
         b"Content-Type: text/plain; charset=utf-8\r\n\r\nSee the r\xc3\xa9port.\r\n--ALT\r\n"
         b"Content-Type: text/html\r\n\r\n<p>HTML version</p>\r\n--ALT--\r\n--XYZ\r\n"
         b"Content-Type: application/octet-stream; name=\"report.bin\"\r\n"
         b"Content-Disposition: attachment; filename=\"report.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         b"AAECAwQFBgcICQ==\r\n--XYZ--\r\n")
HOSTILE = (b"From: \"<script>alert(1)</script>\" <x@example.org>\r\nTo: alice@example.test\r\n"
           b"Reply-To: \"><img src=y onerror=alert(2)>@example.org\r\n"
           b"Subject: \"><svg onload=alert(3)>\r\n\r\n"
           b"</textarea><script>alert(4)</script>\r\n")


def field(page, name):
    m = re.search(rf'name="{name}" value="([^"]*)"', page)
    return html.unescape(m.group(1)) if m else None


def textarea(page):
    return html.unescape(re.search(r'<textarea id="message" name="message"[^>]*>(.*?)</textarea>',
                                   page, re.S).group(1))


class ReplyTest(InboxCase):
    def send(self, page, **fields):
        form = {"cmd": "send", "utoken": self.tok, "item": field(page, "item"), "fld": field(page, "fld"),
                "to": field(page, "to"), "subject": field(page, "subject"), "message": textarea(page)}
        form.update(fields)
        r = self.web.post_multipart(self.path, form, {}, headers={"Cookie": f"utok={self.tok}"})
        self.assertIn('id="sentok"', r.text, r.text[-1500:])
        self.envelope = self.st.smtp.wait_messages(1)[0]
        return parse(self.envelope["data"])

    def test_reply_quotes_the_text_in_utf8_and_goes_to_the_reply_address(self):
        a, = self.deliver(LATIN1)
        page = self.get(cmd="reply", fld="0", item=a).text
        self.assertEqual(field(page, "to"), "carol-reply@example.org")
        self.assertEqual(field(page, "subject"), "Re: Grüße from Carol")
        self.assertEqual(textarea(page).replace("\r\n", "\n"), ">Hello Alice,\n>.\n>Grüße\n")
        self.assertIn("replied,", self.index_line(a))
        msg = self.send(page, message="Thanks!\r\n" + textarea(page))
        self.assertEqual(msg["subject"], "Re: Grüße from Carol")
        self.assertEqual(msg["to"], "carol-reply@example.org")
        self.assertEqual(msg.get_content().replace("\r\n", "\n"), "Thanks!\n>Hello Alice,\n>.\n>Grüße\n")
        self.assertEqual((msg["in-reply-to"], msg["references"]), ("<orig1@example.org>", "<orig1@example.org>"))

    def test_reply_to_a_message_left_on_the_server_fetches_its_body(self):
        body = b"".join(b"line %d of a long message\r\n" % i for i in range(600))
        a, = self.deliver(b"From: Big <big@example.org>\r\nTo: alice@example.test\r\nSubject: Large\r\n\r\n" + body)
        self.assertIn("rbody,", self.index_line(a))  # bigger than the cache keeps: still on the server
        page = self.get(cmd="reply", fld="0", item=a).text
        quoted = textarea(page).replace("\r\n", "\n")
        self.assertTrue(quoted.endswith(">line 599 of a long message\n"), quoted[-200:])
        self.assertEqual(field(page, "to"), "big@example.org")

    def test_reply_goes_to_every_reply_address(self):
        a, = self.deliver(b"From: Ann <ann@example.org>\r\nReply-To: \"List, The\" <list@example.org>,\r\n"
                          b" Bob <bob@example.org>\r\nSubject: two\r\n\r\nx\r\n")
        page = self.get(cmd="reply", fld="0", item=a).text
        self.assertEqual(field(page, "to"), "list@example.org,bob@example.org")

    def test_reply_to_all_goes_to_everyone_else_once(self):
        a, = self.deliver(LATIN1)
        page = self.get(cmd="replyall", fld="0", item=a).text
        self.assertEqual(field(page, "to"), "carol-reply@example.org,bob@example.org,dan@example.org")
        msg = self.send(page)
        self.assertEqual(sorted(self.envelope["rcpt_tos"]),
                         ["bob@example.org", "carol-reply@example.org", "dan@example.org"])
        self.assertEqual(msg["subject"], "Re: Grüße from Carol")

    def test_reply_quotes_the_plain_version_and_keeps_one_re(self):
        a, = self.deliver(MULTI)
        page = self.get(cmd="reply", fld="0", item=a).text
        self.assertEqual(field(page, "subject"), "Re: Report attached")
        self.assertEqual(field(page, "to"), "erin@example.org")
        self.assertEqual(textarea(page).replace("\r\n", "\n"), ">See the réport.\n>Attachment: report.bin\n")

    def test_answered_message_moves_to_the_chosen_folder(self):
        a, = self.deliver(LATIN1)
        page = self.get(cmd="reply", fld="0", item=a).text
        self.send(page, rmove="on", rdst="2")
        self.assertNotIn(f'id="m{a}"', self.get(cmd="list", fld="0").text)
        self.assertIn("from Carol", self.get(cmd="list", fld="2").text)

    def test_edited_forward_sends_the_original_attachments(self):
        a, = self.deliver(MULTI)
        page = self.get(cmd="forward_edit", fld="0", item=a).text
        self.assertIn('id="fwdeditform"', page)
        self.assertIn("report.bin", page)
        self.assertEqual(field(page, "to"), "")
        self.assertIn("forwarded,", self.index_line(a))
        msg = self.send(page, to="frank@example.org", fwdedit_attachments="on")
        self.assertEqual(msg["subject"], "Fwd: Re: Report attached")
        self.assertEqual(attachments(msg), [("report.bin", "application/octet-stream", bytes(range(10)))])
        self.assertIn(">See the réport.", msg.get_body(("plain",)).get_content())
        self.assertIsNone(msg["in-reply-to"])

    def test_phone_pages_are_well_formed_cards(self):
        a, b = self.deliver(LATIN1, HOSTILE)
        self.st.site.write_settings(wml="true")
        try:
            for cmd, item in (("reply", a), ("replyall", a), ("forward_edit", a), ("reply", b)):
                page = self.get(cmd=cmd, fld="0", item=item).text
                card = ElementTree.fromstring(page).find("card")
                self.assertIsNotNone(card, (cmd, page))
                inputs = {i.get("name"): i.get("value") for i in card.iter("input")}
                if item == a:
                    want = "" if cmd == "forward_edit" else "carol-reply@example.org"
                    self.assertEqual(inputs["to"][:len(want)], want, cmd)
        finally:
            self.st.site.write_settings(wml=None)

    def test_hostile_headers_and_body_stay_text(self):
        a, = self.deliver(HOSTILE)
        for cmd in ("reply", "replyall", "forward_edit"):
            page = self.get(cmd=cmd, fld="0", item=a).text
            for raw in ("<script>alert", "<img src=y", "<svg onload", "</textarea><script>"):
                self.assertNotIn(raw, page, cmd)
            self.assertEqual(textarea(page).strip(), ">" + "</textarea><script>alert(4)</script>")

    def test_cookie_only_and_bad_requests_change_nothing(self):
        a, = self.deliver(LATIN1)
        for cmd in ("reply", "replyall", "forward_edit"):
            page = self.get(token=False, cmd=cmd, fld="0", item=a).text
            self.assertNotIn('name="message"', page, cmd)
        self.assertNotIn("replied,", self.index_line(a))
        self.assertNotIn("forwarded,", self.index_line(a))
        for q in ({"item": "999999", "fld": "0"}, {"item": a, "fld": "-3"}, {"item": a, "fld": "../.."},
                  {"item": "../../x", "fld": "0"}):
            r = self.get(cmd="reply", **q)
            self.assertEqual(r.status, 200)
            self.assertNotIn('name="message"', r.text, q)


if __name__ == "__main__":
    unittest.main()
