"""Sending through lighttpd to a real SMTP server on loopback (aiosmtpd), reading back what it
stored: header order, encodings, attachments byte for byte, dot-stuffing, Bcc kept out of the
headers, AUTH LOGIN, the refusals at each step (nothing delivered), the copy in the copies
folder, the site's limits, and hostile form values. Every stored message is parsed with
Python's email package and must carry the subject, addresses and files that were sent."""
import email.utils
import glob
import os
import re
import unittest

from mail_parse import attachments, parse, read
from harness import FakeSmtp, SmtpSink, Stack

USERS = {"alice": "alicepw"}
HEADER_ORDER = ["From", "Sender", "Reply-to", "To", "Date", "Subject", "X-Mailer", "Message-id",
                "X-User-Info", "MIME-Version", "Content-Type"]


def header_names(data):
    head = data.split(b"\r\n\r\n", 1)[0].decode("ascii")
    return [line.split(":", 1)[0] for line in head.split("\r\n") if line and line[0] not in " \t"]


class SendTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS},
                       site={"settings": {"fetch_min": "0", "domain": "example.test"},
                             "templates": {"footer.txt": "-- \nSent from the web\n"}}).start()
        cls.web, cls.path, cls.site = cls.st.web, cls.st.cgi_path, cls.st.site
        cls.tok = cls.login()

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    @classmethod
    def login(cls):
        form = cls.web.get(cls.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = cls.web.post_form(cls.path, {"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        return r.cookies()["utok"]

    def setUp(self):
        self.st.smtp.clear()
        self.site.write_settings(smtp_port=self.st.smtp.port, smtp_auth=None, valid_to=None, max_sends=None,
                                 body_add=None, no_quoted_printable=None)

    def send(self, fields, files=None, token=True, cookies=True):
        fields = dict({"cmd": "send"}, **fields)
        if token:
            fields["utoken"] = self.tok
        headers = {"Cookie": f"utok={self.tok}"} if cookies else {}
        return self.web.post_multipart(self.path, fields, files or {}, headers=headers)

    def one_message(self, sink=None):
        msgs = (sink or self.st.smtp).wait_messages(1, timeout=5)
        self.assertEqual(len(msgs), 1)
        return msgs[0]

    def uploads_left(self):
        return glob.glob(os.path.join(self.site.workarea, "at*"))

    def test_plain_message_headers_in_order_and_bcc_only_in_the_envelope(self):
        r = self.send({"to": "Bob Smith <bob@example.org>", "cc": "carol@example.org",
                       "bcc": "dave@example.org", "subject": "Plain hello", "message": "Hi Bob,\r\nsee you."})
        self.assertIn('id="sentok"', r.text, r.text[-2000:])
        m = self.one_message()
        self.assertEqual(m["mail_from"], "alice@example.test")
        self.assertEqual(m["rcpt_tos"], ["bob@example.org", "carol@example.org", "dave@example.org"])
        names = header_names(m["data"])
        self.assertEqual([n for n in names if n in HEADER_ORDER + ["Cc"]],
                         ["From", "Sender", "Reply-to", "To", "Cc", "Date", "Subject", "X-Mailer", "Message-id",
                          "X-User-Info", "MIME-Version", "Content-Type"])
        self.assertNotIn(b"dave@example.org", m["data"])
        msg = parse(m["data"])
        self.assertEqual(msg["subject"], "Plain hello")
        self.assertEqual(email.utils.parseaddr(msg["to"]), ("Bob Smith", "bob@example.org"))
        self.assertEqual(msg.get_content_type(), "text/plain")
        self.assertEqual(msg["content-transfer-encoding"], "7bit")
        self.assertEqual(msg.get_content().replace("\r\n", "\n").rstrip("\n"), "Hi Bob,\nsee you.")
        self.assertIsNotNone(email.utils.parsedate_to_datetime(msg["date"]))

    def test_utf8_subject_body_attachments_and_dot_lines(self):
        subject = "Grüße aus Köln – 東京 ✓"
        body = "Liebe Grüße\r\n.\r\n.leading dot\r\n..two\r\n" + "x" * 300 + "\r\nEnde"
        files = {"attach": ("résumé.pdf", bytes(range(256)) * 40 + b"\r\n.\r\n", "application/pdf"),
                 "attach2": ("C:\\Users\\me\\plain.txt", b"line one\r\n.\r\nline three\r\n", "text/plain")}
        r = self.send({"to": "bob@example.org", "subject": subject, "message": body}, files)
        self.assertIn('id="sentok"', r.text, r.text[-2000:])
        m = self.one_message()
        self.assertTrue(all(b < 128 for b in m["data"]), "8-bit bytes in the message")
        self.assertTrue(all(len(l) <= 998 for l in m["data"].split(b"\r\n")))
        msg = parse(m["data"])
        self.assertEqual(msg["subject"], subject)
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        text = next(p for p in msg.walk() if p.get_content_type() == "text/plain" and not p.get_filename())
        self.assertEqual(text.get_content_charset(), "utf-8")
        self.assertEqual(text["content-transfer-encoding"], "quoted-printable")
        self.assertEqual(text.get_content().replace("\r\n", "\n").rstrip("\n"), body.replace("\r\n", "\n"))
        self.assertEqual(attachments(msg), [
            ("résumé.pdf", "application/pdf", bytes(range(256)) * 40 + b"\r\n.\r\n"),
            ("plain.txt", "text/plain", b"line one\r\n.\r\nline three\r\n")])
        self.assertEqual(self.uploads_left(), [])

    def test_eight_bit_body_without_quoted_printable_is_labelled_8bit(self):
        self.site.write_settings(no_quoted_printable="true")
        self.send({"to": "bob@example.org", "subject": "raw", "message": "Grüße"})
        data = self.one_message()["data"]
        msg = parse(data)
        self.assertEqual(msg["content-transfer-encoding"], "8bit")
        self.assertIn("Grüße".encode(), data)
        self.assertEqual(msg.get_content().rstrip("\r\n"), "Grüße")

    def test_html_alternative_then_attachment(self):
        r = self.send({"to": "bob@example.org", "subject": "Both", "message": "plain text",
                       "message_html": "<p>rich <b>text</b></p>"},
                      {"attach": ("a.bin", b"\x00\x01\x02\x03binary", "application/octet-stream")})
        self.assertIn('id="sentok"', r.text, r.text[-2000:])
        msg = parse(self.one_message()["data"])
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        alt, att = msg.get_payload()
        self.assertEqual(alt.get_content_type(), "multipart/alternative")
        self.assertEqual([p.get_content_type() for p in alt.get_payload()], ["text/plain", "text/html"])
        self.assertIn("<b>text</b>", alt.get_payload()[1].get_content())
        self.assertEqual(att.get_payload(decode=True), b"\x00\x01\x02\x03binary")

    def test_form_values_cannot_add_headers_recipients_or_paths(self):
        r = self.send({"to": "bob@example.org",
                       "subject": "Hi\r\nBcc: evil@attacker.test\r\nX-Injected: 1",
                       "h_priority": "urgent\r\nTo: evil2@attacker.test",
                       "message": "ok"},
                      {"attach": ('../../etc/x"\r\nX-Evil: 1.txt', b"data1234", 'text/plain\r\nX-Evil: 2')})
        self.assertIn('id="sentok"', r.text, r.text[-2000:])
        m = self.one_message()
        self.assertEqual(m["rcpt_tos"], ["bob@example.org"])
        msg = parse(m["data"])
        for name in ("bcc", "x-injected", "x-evil"):
            self.assertIsNone(msg[name], name)
        self.assertEqual(msg.get_all("to"), ["bob@example.org"])
        self.assertIsNone(msg["cc"])
        (name, ctype, data), = attachments(msg)
        self.assertNotIn("/", name)
        self.assertEqual(ctype, "text/plain")
        self.assertEqual(data, b"data1234")
        # A recipient or sender with a line break is refused whole: nothing is sent.
        self.st.smtp.clear()
        for fields, want in (({"to": "bob@example.org\r\nRCPT TO:<evil@attacker.test>"}, "invalid to address"),
                             ({"to": "bob@example.org", "reply": "alice@example.test\r\nCc: evil@attacker.test"},
                              "invalid from address")):
            r = self.send(dict({"subject": "x", "message": "x"}, **fields))
            self.assertIn(want, r.text)
            self.assertEqual(self.st.smtp.wait_messages(1, timeout=1), [])

    def test_site_settings_for_the_sender_and_the_program_headers(self):
        reply = "Alice Home <alice@home.example>"
        cases = [
            ({}, "alice@home.example", "Alice Home <alice@home.example>", {"sender", "x-mailer", "x-user-info"}),
            ({"fix_from": "true"}, "alice@example.test", "alice@example.test", {"sender", "x-mailer", "x-user-info"}),
            ({"no_sender": "true", "hide_x_mailer": "true", "hide_ip": "true"}, "alice@home.example",
             "Alice Home <alice@home.example>", set()),
        ]
        for settings, envelope, sender, present in cases:
            with self.subTest(settings):
                self.st.smtp.clear()
                self.site.write_settings(**settings)
                try:
                    r = self.send({"to": "bob@example.org", "reply": reply, "subject": "who", "message": "x"})
                    self.assertIn('id="sentok"', r.text, r.text[-1500:])
                    m = self.one_message()
                    msg = parse(m["data"])
                    self.assertEqual((m["mail_from"], msg["from"]), (envelope, sender))
                    self.assertEqual({h for h in ("sender", "x-mailer", "x-user-info") if msg[h]}, present)
                finally:
                    self.site.write_settings(**{k: None for k in settings})

    def test_recipients_are_the_entries_typed(self):
        cases = [
            ('"Smith, Bob" <bob@example.org>', ["bob@example.org"]),
            ("bob@example.org (Bob, the builder; carol@example.org)", ["bob@example.org"]),
            ("=?UTF-8?B?QsO2Yiwg?= <bob@example.org>, ,carol@example.org,,", ["bob@example.org", "carol@example.org"]),
            ("Bob <bob@example.org> carol@example.org", None),
            ("bob@example.org carol@example.org", None),
            ("<bob@example.org>, <carol@example.org>>", None),
        ]
        for to, want in cases:
            with self.subTest(to):
                self.st.smtp.clear()
                r = self.send({"to": to, "subject": "who", "message": "x"})
                msgs = self.st.smtp.wait_messages(1, timeout=1 if want is None else 5)
                if want is None:
                    self.assertNotIn('id="sentok"', r.text)
                    self.assertEqual(msgs, [])
                else:
                    self.assertIn('id="sentok"', r.text, r.text[-1500:])
                    self.assertEqual(msgs[0]["rcpt_tos"], want)
                    parse(msgs[0]["data"])

    def test_cookie_alone_sends_and_stores_nothing(self):
        before = self.uploads_left()
        r = self.send({"to": "bob@example.org", "subject": "forged", "message": "x", "copyself": "on"},
                      {"attach": ("f.txt", b"forged upload", "text/plain")}, token=False)
        self.assertNotIn('id="sentok"', r.text)
        self.assertEqual(self.st.smtp.wait_messages(1, timeout=1), [])
        self.assertEqual(self.uploads_left(), before)

    def test_refusals_at_each_step_deliver_nothing(self):
        cases = [
            ({"reject_rcpt": "bob@"}, {"to": "bob@example.org"}, "Rcpt to bob@example.org failed"),
            ({"reject_rcpt": "carol@"}, {"to": "bob@example.org", "cc": "carol@example.org"}, "W1: Send failed"),
            ({"reject_from": "alice@"}, {"to": "bob@example.org"}, "W1: Send failed"),
            ({"data_reply": "554 5.6.0 message refused by test"}, {"to": "bob@example.org"},
             "Sorry I could not send the message (554 5.6.0 message refused by test)"),
        ]
        for sink_opts, fields, want in cases:
            with self.subTest(sink_opts), SmtpSink(**sink_opts) as sink:
                self.site.write_settings(smtp_port=sink.port)
                r = self.send(dict({"subject": "refused", "message": "x"}, **fields),
                              {"attach": ("f.txt", b"some data", "text/plain")})
                self.assertIn(want, r.text)
                self.assertNotIn('id="sentok"', r.text)
                self.assertEqual(sink.messages(), [])
                self.assertEqual(self.uploads_left(), [])
        # Encryption was asked for but this site cannot encrypt: nothing goes out in clear.
        r = self.send({"to": "bob@example.org", "subject": "secret", "message": "x", "pgpto": "bob@example.org"})
        self.assertIn("Unable to encrypt message", r.text)
        self.assertEqual(self.st.smtp.wait_messages(1, timeout=1), [])
        with FakeSmtp(greeting="421 4.3.2 too busy") as fake:
            self.site.write_settings(smtp_port=fake.port)
            r = self.send({"to": "bob@example.org", "subject": "busy", "message": "x"})
            self.assertIn("W1: Send failed 421 4.3.2 too busy", r.text)
            self.assertEqual(fake.client_lines(), [])
            self.assertEqual(fake.messages, [])

    def test_auth_login_against_a_server_that_requires_it(self):
        with SmtpSink(auth={"alice": "alicepw"}, auth_required=True) as sink:
            self.site.write_settings(smtp_port=sink.port, smtp_auth="true")
            r = self.send({"to": "bob@example.org", "subject": "authed", "message": "x"})
            self.assertIn('id="sentok"', r.text, r.text[-2000:])
            m = self.one_message(sink)
            self.assertEqual(m["auth_user"], "alice")
            self.assertNotIn("alicepw", self.site.read_log())
            # Without authentication the same server refuses the sender.
            sink.clear()
            self.site.write_settings(smtp_auth=None)
            r = self.send({"to": "bob@example.org", "subject": "not authed", "message": "x"})
            self.assertIn("W1: Send failed 530", r.text)
            self.assertEqual(sink.messages(), [])

    def test_copy_in_the_copies_folder_without_the_file_data(self):
        r = self.send({"to": "bob@example.org", "subject": "Keep me", "message": "copied text", "copyself": "on"},
                      {"attach": ("big.bin", b"Z" * 5000, "application/octet-stream")})
        self.assertIn('id="sentok"', r.text)
        r = self.web.get(self.path, query={"cmd": "list_copy", "utoken": self.tok})
        self.assertIn("Keep me", r.text)
        user_dir = glob.glob(os.path.join(self.site.workarea, "*", "alice*"))[0]
        copies = [p for p in glob.glob(os.path.join(user_dir, "*", "m_*.dat"))]
        copy = read(max(copies, key=os.path.getmtime), "rb")
        self.assertIn(b"copied text", copy)
        self.assertNotIn(b"WlpaWlpa", copy)  # base64 of the file's bytes
        self.assertFalse(os.path.exists(os.path.join(user_dir, "self.tmp")))

    def test_site_limits_allowed_recipients_and_daily_count(self):
        self.site.write_settings(valid_to="*@example.org")
        r = self.send({"to": "bob@example.org, eve@elsewhere.test", "subject": "x", "message": "x"})
        self.assertIn("invalid to address eve@elsewhere.test", r.text)
        self.assertEqual(self.st.smtp.wait_messages(1, timeout=1), [])
        self.site.write_settings(valid_to=None, max_sends="2")
        r = self.send({"to": "a@example.org, b@example.org, c@example.org", "subject": "x", "message": "x"})
        self.assertIn("send failed not allowed &gt; 2 messages in 1 day", r.text.replace(">", "&gt;"))
        self.assertEqual(self.st.smtp.wait_messages(1, timeout=1), [])

    def set_user_data(self, **values):
        """Replaces lines of the user's data file (its checksum goes: the file then counts as
        edited by hand)."""
        user_dir = glob.glob(os.path.join(self.site.workarea, "*", "alice*"))[0]
        dat = os.path.join(user_dir, "user.dat")
        lines = [l for l in read(dat).splitlines()
                 if not l.startswith(("has_checksum", "checksum")) and l.split(" ", 1)[0] not in values]
        with open(dat, "w") as f:
            f.write("\n".join(lines + [f"{k} {v}" for k, v in values.items()]) + "\n")

    def test_attachment_over_the_user_limit_is_dropped_with_e19(self):
        self.set_user_data(umax_attach=15)
        try:
            r = self.send({"to": "bob@example.org", "subject": "sizes", "message": "x"},
                          {"attach": ("tiny.txt", b"abc", "text/plain"),
                           "attach2": ("ten.bin", b"1" * 10240, "application/octet-stream"),
                           "attach3": ("again.bin", b"2" * 10240, "application/octet-stream")})
            self.assertIn('id="sentok"', r.text)
            self.assertIn("E19: Attach file 3 (again.bin)", r.text)
            names = [a[0] for a in attachments(parse(self.one_message()["data"]))]
            self.assertEqual(names, ["ten.bin"])
        finally:
            self.set_user_data(umax_attach=0)

    def test_signature_command_footer_and_copy_to_sender(self):
        self.set_user_data(sig="-- \\nAlice\\nB\u00e4ckerei")
        self.site.write_settings(body_add="~/bin/echo footer from a command")
        r = self.send({"to": "bob@example.org", "subject": "signed", "message": "body", "addsig": "on",
                       "send_autocc": "on", "copyself": "on"})
        self.assertIn('id="sentok"', r.text, r.text[-1500:])
        m = self.one_message()
        self.assertEqual(m["rcpt_tos"], ["bob@example.org", "alice@example.test"])
        msg = parse(m["data"])
        self.assertEqual(msg["x-cc-sender"], "alice@example.test")
        self.assertEqual(msg.get_content().replace("\r\n", "\n"),
                         "body\n-- \nAlice\nB\u00e4ckerei\nfooter from a command\n")
        user_dir = glob.glob(os.path.join(self.site.workarea, "*", "alice*"))[0]
        copy = read(max(glob.glob(os.path.join(user_dir, "*", "m_*.dat")), key=os.path.getmtime), "rb")
        self.assertIn(b"footer from a command", copy)
        self.assertNotIn(b"ckerei", copy)  # the signature stays out of the copy
        self.set_user_data(sig="")

    def test_footer_lines_from_a_template_file(self):
        self.site.write_settings(body_add="@footer.txt")
        self.send({"to": "bob@example.org", "subject": "footer", "message": "body"})
        text = parse(self.one_message()["data"]).get_content()
        self.assertTrue(text.replace("\r\n", "\n").endswith("body\n-- \nSent from the web\n"), text)
        self.st.smtp.clear()
        self.site.write_settings(body_add="@../cgi-bin/quillpad.ini")
        self.send({"to": "bob@example.org", "subject": "footer", "message": "body"})
        self.assertNotIn(b"smtp_port", self.one_message()["data"])
        self.st.smtp.clear()
        self.site.write_settings(body_add="One line of the site")
        self.send({"to": "bob@example.org", "subject": "footer", "message": "body"})
        text = parse(self.one_message()["data"]).get_content()
        self.assertEqual(text.replace("\r\n", "\n"), "body\nOne line of the site\n")

    def test_compose_page_and_address_book_alias(self):
        r = self.web.get(self.path, query={"cmd": "send", "utoken": self.tok})
        self.assertIn('name="cmd" value="send"', r.text)
        self.assertIn('enctype="multipart/form-data"', r.text)
        r = self.web.post_form(self.path, {"cmd": "pick_set", "page": "pick", "utoken": self.tok,
                                           "abook_edit": "friends", "abook": "team = x@example.org, y@example.org\n"
                                           "bob = Bob <bob@example.org>\n"})
        self.assertIn("team = x@example.org", r.text)
        self.send({"to": "team, bob", "subject": "alias", "message": "x"})
        m = self.one_message()
        self.assertEqual(sorted(m["rcpt_tos"]), ["bob@example.org", "x@example.org", "y@example.org"])

    def test_address_page_store_edit_delete_and_cookie_only_requests(self):
        cookie = {"Cookie": f"utok={self.tok}"}
        user_dir = glob.glob(os.path.join(self.site.workarea, "*", "alice*"))[0]
        book = os.path.join(user_dir, "club.abk")
        # Cookie-only requests (as another site's form would make them) store and delete nothing.
        r = self.web.post_form(self.path, {"cmd": "pick_set", "page": "pick", "abook_edit": "club",
                                           "abook": "x = x@example.org"}, headers=cookie)
        self.assertFalse(os.path.exists(book))
        r = self.web.post_form(self.path, {"cmd": "pick_set", "page": "pick", "utoken": self.tok,
                                           "abook_edit": "club", "abook": "zed = z@example.org\nann = a@example.org"})
        self.assertEqual(read(book), "ann = a@example.org\nzed = z@example.org\n")
        self.assertIn("zed = z@example.org", r.text)
        self.web.post_form(self.path, {"del_abook": "Delete", "abook_edit": "club"}, headers=cookie)
        self.assertTrue(os.path.exists(book))
        r = self.web.get(self.path, query={"cmd": "edit_abook", "abook_edit": "club", "utoken": self.tok})
        self.assertIn('value="club"', r.text)
        self.web.post_form(self.path, {"del_abook": "Delete", "abook_edit": "club", "utoken": self.tok})
        self.assertFalse(os.path.exists(book))
        # Names that could leave the user's directory are refused.
        r = self.web.post_form(self.path, {"cmd": "pick_set", "page": "pick", "utoken": self.tok,
                                           "abook_edit": "../../evil", "abook": "x = x@example.org"})
        self.assertIn("Invalid address book name", r.text)
        self.assertEqual(glob.glob(os.path.join(self.site.workarea, "**", "evil*"), recursive=True), [])

    def test_compose_page_offers_one_book_when_asked(self):
        for name, text in (("home", "mum = mum@example.org"), ("work", "boss = boss@example.org")):
            self.web.post_form(self.path, {"cmd": "pick_set", "page": "pick", "utoken": self.tok,
                                           "abook_edit": name, "abook": text})

        def picks():
            page = self.web.get(self.path, query={"cmd": "send", "utoken": self.tok}).text
            return re.findall(r'<option value="([^"]*)">', page)
        self.assertIn("mum@example.org", picks())
        r = self.web.get(self.path, query={"cmd": "pick_edit", "abook_only": "work", "utoken": self.tok})
        self.assertIn('id="onlybook"', r.text)
        self.assertIn('<option selected value="work">work', r.text)
        self.assertIn("boss@example.org", picks())
        self.assertNotIn("mum@example.org", picks())
        # A request with the cookie alone changes nothing.
        self.web.get(self.path, query={"cmd": "pick_edit", "abook_only": "(none)"},
                     headers={"Cookie": f"utok={self.tok}"})
        self.assertNotIn("mum@example.org", picks())
        self.web.get(self.path, query={"cmd": "pick_edit", "abook_only": "(none)", "utoken": self.tok})
        self.assertIn("mum@example.org", picks())

    def test_addresses_written_to_are_collected(self):
        user_dir = glob.glob(os.path.join(self.site.workarea, "*", "alice*"))[0]
        self.web.post_form(self.path, {"cmd": "pick_set", "page": "pick", "utoken": self.tok,
                                       "autoadd": "on", "autoadda": "on", "add_book": "met"})
        try:
            hostile = '"</textarea><script>alert(1)</script>" <evil@example.org>'
            self.send({"to": "New Person <new@example.org>, " + hostile, "cc": "other@example.org",
                       "subject": "hi", "message": "x"})
            self.one_message()
            book = read(os.path.join(user_dir, "met.abk"))
            self.assertEqual(book.split("\n")[1:], ["New Person <new@example.org>", hostile, "other@example.org"])
            # The collected addresses are text on the address page, whatever they hold.
            r = self.web.get(self.path, query={"cmd": "pick_edit", "utoken": self.tok})
            self.assertIn("New Person &lt;new@example.org&gt;", r.text)
            self.assertNotIn("<script>alert(1)", r.text)
        finally:
            self.web.post_form(self.path, {"cmd": "pick_set", "page": "pick", "utoken": self.tok})


if __name__ == "__main__":
    unittest.main()
