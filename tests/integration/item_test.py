"""Reading stored messages through lighttpd against Dovecot: the message page (headers decoded
to UTF-8, the HTML alternative cleaned, remote images blocked until the reader asks, cid images
as part links, paging by a byte budget), part downloads byte for byte with headers that keep
them from running on our origin, the raw source, and requests from elsewhere (cookie only)."""
import base64
import re
import unittest

from harness import Stack

USERS = {"alice": "alicepw"}
ROW = re.compile(r'<tr class="r([01])" id="m(\d+)">')
BIN = bytes(range(256)) * 40

ALT = (b"From: \"Doe, Jane \\\"JD\\\"\" <jane@example.org>\r\nTo: alice@example.test\r\n"
       b"Subject: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?= =?utf-8?q?caf=C3=A9_?= =?utf-8?q?au_lait?=\r\n"
       b"Date: Tue, 14 Nov 2023 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       b"Content-Type: multipart/related; boundary=\"R1\"\r\n\r\n"
       b"--R1\r\nContent-Type: multipart/alternative; boundary=\"A1\"\r\n\r\n"
       b"--A1\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       b"Plain caf=E9 version\r\n"
       b"--A1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
       b"<p id=hello>Rich <b>text</b></p><script>alert(1)</script><img src=x onerror=alert(2)>"
       b"<img src=\"http://127.0.0.1:9/track.gif\"><img src=\"cid:logo@x\">\r\n"
       b"--A1--\r\n"
       b"--R1\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       + base64.encodebytes(b"\x89PNG fake").replace(b"\n", b"\r\n") +
       b"--R1--\r\n")

FILES = (b"From: Bob <bob@example.org>\r\nTo: alice@example.test\r\nSubject: Files\r\n"
         b"Date: Tue, 14 Nov 2023 11:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         b"Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
         b"--M\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
         b"begin 644 note.txt\r\n#:&D*\r\n`\r\nend\r\n"
         b"--M\r\nContent-Type: application/octet-stream; name=\"r\xc3\xa9sum\xc3\xa9 <1>.bin\"\r\n"
         b"Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9%20%3C1%3E.bin\r\n"
         b"Content-Transfer-Encoding: base64\r\n\r\n"
         + base64.encodebytes(BIN).replace(b"\n", b"\r\n") +
         b"--M\r\nContent-Type: text/html; name=\"page.html\"\r\nContent-Disposition: attachment; filename=\"page.html\"\r\n\r\n"
         b"<script>alert(3)</script>\r\n"
         b"--M--\r\n")

LONG = (b"From: Carol <carol@example.org>\r\nTo: alice@example.test\r\nSubject: Long\r\n"
        b"Date: Tue, 14 Nov 2023 12:00:00 +0000\r\n\r\n"
        + b"".join(b"line %04d of a long message body with some words\r\n" % i for i in range(1000)))

LATIN = (b"From: Dora <dora@example.org>\r\nTo: alice@example.test\r\n"
         b"Subject: =?iso-8859-1?q?Gr=FC=DFe_aus_K=F6ln?=\r\nMIME-Version: 1.0\r\n"
         b"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         b"sch\xf6n\r\n")


class ItemTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS}, smtp=False,
                       site={"settings": {"fetch_min": "0", "domain": "example.test"}}).start()
        cls.web, cls.path = cls.st.web, cls.st.cgi_path
        form = cls.web.get(cls.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = cls.web.post_form(cls.path, {"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        cls.tok = r.cookies()["utok"]
        cls.st.pop3.add_messages("alice", [ALT, FILES, LONG, LONG.replace(b"Subject: Long", b"Subject: Unread"),
                                           LATIN])
        ids = sorted((i for _, i in ROW.findall(cls.get(cmd="checknew").text)), key=int)
        cls.alt, cls.files, cls.long, cls.unread, cls.latin = ids

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    @classmethod
    def get(cls, path=None, cookie_only=False, **q):
        if cookie_only:
            return cls.web.get(path or cls.path, query=q, headers={"Cookie": f"utok={cls.tok}"})
        return cls.web.get(path or cls.path, query=dict(q, utoken=cls.tok))

    def part_links(self, page):
        return re.findall(r'href="([^"]*part=\d+[^"]*)"', page)

    def fetch_link(self, href):
        href = href.replace("&amp;", "&")
        path, _, query = href.partition("?")
        return self.web.get(path + "?" + query)

    def test_message_page_shows_the_cleaned_html_alternative(self):
        r = self.get(cmd="item", item=self.alt, fld="0")
        self.assertEqual(r.status, 200)
        self.assertIn("charset=\"utf-8\"", r.headers["content-type"])
        csp = r.headers.get("content-security-policy", "")
        for rule in ("script-src 'none'", "object-src 'none'", "frame-ancestors 'self'"):
            self.assertIn(rule, csp)
        body = r.text
        self.assertIn("こんにちはcafé au lait", body)  # ISO-2022-JP; blanks between adjacent words dropped
        self.assertIn('Doe, Jane "JD"', body.replace("&quot;", '"'))
        self.assertIn("Rich <b>text</b>", body)
        self.assertNotIn("Plain café version", body)   # the HTML alternative is the one shown
        lower = body.lower()
        for bad in ("<script>alert", "onerror", "track.gif", "127.0.0.1:9"):
            self.assertNotIn(bad, lower)
        self.assertIn('id="showremote"', body)
        cid = re.search(r'<img src="([^"]*part=(\d+)[^"]*)"', body)
        self.assertIsNotNone(cid, body)
        img = self.fetch_link(cid.group(1))
        self.assertEqual(img.body, b"\x89PNG fake")
        self.assertEqual(img.headers["content-type"], "image/png")
        # Asked for, the remote image is there.
        shown = self.get(cmd="item", item=self.alt, fld="0", remote="1").text
        self.assertIn("http://127.0.0.1:9/track.gif", shown)
        self.assertNotIn('id="showremote"', shown)

    def test_attachments_download_byte_for_byte_and_never_run(self):
        page = self.get(cmd="item", item=self.files, fld="0").text
        self.assertIn("See the files.", page)
        self.assertIn("résumé &lt;1&gt;.bin", page)
        links = {re.search(r"part=(\d+)", h).group(1): h for h in self.part_links(page)}
        self.assertIn("100", links, page)  # the uuencoded file inside the text
        binary = self.fetch_link(links["2"])
        self.assertEqual(binary.body, BIN)
        self.assertEqual(binary.headers["content-length"], str(len(BIN)))
        self.assertEqual(binary.headers["x-content-type-options"], "nosniff")
        self.assertIn("sandbox", binary.headers["content-security-policy"])
        disp = binary.headers["content-disposition"]
        self.assertTrue(disp.startswith("attachment;"), disp)
        self.assertIn("filename*=UTF-8''r%C3%A9sum%C3%A9%20%3C1%3E.bin", disp)
        html = self.fetch_link(links["3"])
        self.assertEqual(html.headers["content-type"], "application/octet-stream")
        self.assertTrue(html.headers["content-disposition"].startswith("attachment;"))
        self.assertEqual(self.fetch_link(links["100"]).body, b"hi\n")
        missing = self.get(cmd="item", item=self.files, fld="0", part="57")
        self.assertEqual(missing.body, b"")

    def test_raw_source(self):
        r = self.get(cmd="raw", item=self.files, fld="0")
        self.assertTrue(r.headers["content-type"].startswith("text/plain"))
        self.assertEqual(r.headers["x-content-type-options"], "nosniff")
        self.assertIn(b"Subject: Files", r.body)
        self.assertIn(b"<script>alert(3)</script>", r.body)

    def test_long_body_pages_by_budget(self):
        seen = []
        offset = "0"
        for _ in range(40):
            r = self.get(cmd="item", item=self.long, fld="0", wbl="12000", roffset=offset)
            body = r.text
            self.assertLess(len(r.body), 16000)
            # A line cut at the end of a page starts again at the word cut.
            seen += [a or b for a, b in re.findall(r"line (\d{4})|(\d{4}) of a long", body)]
            more = re.search(r'id="nextpart" href="[^"]*roffset=(\d+)', body)
            if not more:
                break
            self.assertGreater(int(more.group(1)), int(offset))
            offset = more.group(1)
        self.assertEqual(sorted(set(int(s) for s in seen)), list(range(1000)))

    def test_reading_marks_read_only_from_our_pages(self):
        def read_flag(msg_id):
            rows = dict((i, r) for r, i in ROW.findall(self.get(cmd="list", fld="0").text))
            return rows[msg_id]
        self.assertEqual(read_flag(self.unread), "0")
        r = self.get(cookie_only=True, cmd="item", item=self.unread, fld="0")
        self.assertIn("line 0000", r.text)
        self.assertEqual(read_flag(self.unread), "0")
        self.get(cmd="item", item=self.unread, fld="0")
        self.assertEqual(read_flag(self.unread), "1")

    def test_phone_page(self):
        self.st.site.write_settings(wml="true")
        try:
            r = self.get(cmd="item", item=self.alt, fld="0")
        finally:
            self.st.site.write_settings(wml="")
        self.assertIn("text/vnd.wap.wml", r.headers["content-type"])
        self.assertIn("<wml>", r.text)
        self.assertIn("Plain café version", r.text)  # a phone gets the plain alternative
        self.assertNotIn("<b>", r.text)
        self.assertNotIn("<pre>", r.text)
        # The phone's markup must be well formed.
        import xml.dom.minidom
        xml.dom.minidom.parseString(r.body)

    def test_page_in_the_message_charset_when_the_site_asks(self):
        self.st.site.write_settings(page_charset="message")
        try:
            r = self.get(cmd="item", item=self.latin, fld="0")
        finally:
            self.st.site.write_settings(page_charset="")
        self.assertIn('charset="iso-8859-1"', r.headers["content-type"])
        self.assertIn("Gr\xfc\xdfe aus K\xf6ln".encode("latin-1"), r.body)  # the subject, not converted
        self.assertIn("sch\xf6n".encode("latin-1"), r.body)
        utf8 = self.get(cmd="item", item=self.latin, fld="0")
        self.assertIn("Grüße aus Köln", utf8.text)
        self.assertIn("schön", utf8.text)

    def test_hostile_requests(self):
        for q in ({"item": "99999"}, {"item": "x"}, {"item": self.alt, "fld": "-7"},
                  {"item": self.alt, "page": "../../etc/passwd"}, {"item": self.alt, "part": "-3"},
                  {"item": self.alt, "roffset": "-5", "wbl": "-1"}):
            with self.subTest(q=q):
                r = self.get(cmd="item", **q)
                self.assertEqual(r.status, 200)
                self.assertNotIn("root:", r.text)
                self.assertNotIn("<script>alert", r.text)
        # Without a session nothing is shown.
        r = self.web.get(self.path, query={"cmd": "item", "item": self.alt, "fld": "0", "part": "2"})
        self.assertNotIn(b"PNG", r.body)


if __name__ == "__main__":
    unittest.main()
