"""The first pages of quillpad as a browser gets them through lighttpd: the login page with
its time code (HTML and WML), the error page with the error text encoded, template names
that try to leave the template directory, the `url` redirect and the template source view.

The site's templates are a copy of the default set plus two files that must never be
shown (one beside the template directory, "../secret", and one inside it whose name holds
a backslash), a page that writes a request-set variable, and an error page that also
writes `docmd`."""
import html
import os
import re
import time
import unittest
import urllib.parse

from harness import Lighttpd, Site
from harness.site import default_templates

SECRET = "SECRET-OUTSIDE-TEMPLATES"
SECRET_BS = "SECRET-BACKSLASH-NAME"
# a page that writes a request-set variable as it is stored
SHOWX = '<p id="x">%%x%%</p>\n'
# The error page of a site that also writes `docmd` (the new-frame path ends there
# when no user is signed in).
DOCMD = '<p id="docmd">%%docmd%%</p>\n'


def error_tpl_with_docmd():
    with open(os.path.join(default_templates(), "error.tpl")) as f:
        text = f.read()
    return text.replace('<p class="foot">', DOCMD + '<p class="foot">', 1)


def tdecode(code):
    """The login form's time code read back: digits of 2*t between two check digits,
    (sum of the digits) % 10 in front and (sum // 8) % 10 behind; 0 when a check fails."""
    if not re.fullmatch(r"\d{3,}", code or ""):
        return 0
    mid = code[1:-1]
    s = sum(int(c) for c in mid)
    if int(code[0]) != s % 10 or int(code[-1]) != (s // 8) % 10:
        return 0
    return int(mid) // 2


def q(**fields):
    return "/cgi-bin/quillpad?" + urllib.parse.urlencode(fields)


class PagesTestBase(unittest.TestCase):
    settings = {}

    @classmethod
    def setUpClass(cls):
        cls.site = Site(settings=cls.settings, templates={"a\\b.tpl": SECRET_BS + "\n",
                                                           "a\\b.wml": SECRET_BS + "\n",
                                                           "showx.tpl": SHOWX,
                                                           "error.tpl": error_tpl_with_docmd()})
        with open(f"{cls.site.dir}/secret.tpl", "w") as f:
            f.write(SECRET + "\n")
        with open(f"{cls.site.dir}/secret.wml", "w") as f:
            f.write(SECRET + "\n")
        with open(f"{cls.site.dir}/secret.css", "w") as f:
            f.write(SECRET + "\n")
        cls.web = Lighttpd(cgi_dir=cls.site.cgi_dir)
        try:
            cls.web.start()
        except BaseException:
            cls.site.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.web.stop()
        cls.site.cleanup()

    def get(self, path):
        r = self.web.get(path)
        self.assertEqual(r.status, 200, r.text[:500])
        return r

    def assert_tcode_now(self, code):
        self.assertRegex(code, r"^\d+$")
        t = tdecode(code)
        self.assertNotEqual(t, 0, f"check digits of {code} do not match")
        # the code carries the time the page was made: today, not some constant
        self.assertLess(abs(t - time.time()), 86400, code)


class HtmlPages(PagesTestBase):
    def test_tdecode_helper_rejects_a_bad_check_digit(self):
        # the checker itself must be able to fail, or the tcode tests prove nothing
        self.assertEqual(tdecode("2" + "20" + "0"), 10)
        self.assertEqual(tdecode("3" + "20" + "0"), 0)
        self.assertEqual(tdecode("2" + "20" + "1"), 0)

    def test_login_page_has_form_and_valid_tcode(self):
        r = self.get("/cgi-bin/quillpad")
        self.assertTrue(r.headers["content-type"].startswith("text/html"), r.headers)
        body = r.text
        self.assertTrue(body.lstrip().startswith("<!DOCTYPE html>"), body[:200])
        for ident in ("user", "pass", "go"):
            self.assertRegex(body, rf'id="{ident}"')
        self.assertNotIn("%%", body)  # every directive and variable was processed
        m = re.search(r'<input type="hidden" name="tcode" value="([^"]*)">', body)
        self.assertIsNotNone(m, body)
        self.assert_tcode_now(m.group(1))
        self.assertIn('name="pophost" value="127.0.0.1"', body)

    def test_user_field_from_query_is_encoded_into_the_form(self):
        r = self.get(q(user='al"b&c<d'))
        self.assertIn('value="al&quot;b&amp;c&lt;d"', r.text)
        # A value that would make an element is not taken at all.
        r = self.get(q(user='al"><script>x</script>'))
        self.assertIn('id="user" name="user" value=""', r.text)
        self.assertNotIn("<script>", r.text)

    def test_failed_requests_show_the_error_page_with_the_text_encoded(self):
        cases = [
            # (query fields, text that must be in the error paragraph)
            ({"page": "../<script>alert(1)</script>"},
             "Invalid template file name ../&lt;script&gt;alert(1)&lt;/script&gt;"),
            ({"page": '..\\"><img src=x onerror=alert(1)>'},
             "Invalid template file name ..\\&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"),
            ({"cmd": "url", "url": 'javascript:alert("x")<b>'},
             "Invalid address javascript:alert(&quot;x&quot;)&lt;b&gt;"),
        ]
        for fields, text in cases:
            with self.subTest(fields=fields):
                r = self.get(q(**fields))
                body = r.text
                self.assertTrue(r.headers["content-type"].startswith("text/html"))
                self.assertIn("<title>Quillpad - Error</title>", body)
                m = re.search(r'<p class="msg err" id="error"[^>]*>(.*?)</p>', body, re.S)
                self.assertIsNotNone(m, body)
                self.assertIn(text, m.group(1))
                self.assertNotIn("<script>", body)
                self.assertNotIn("<img", body)
                self.assertNotIn("<b>", body)
                self.assertNotIn("Refresh", body)

    def test_template_names_never_leave_the_template_directory(self):
        names = ["../x", "../secret", "/etc/passwd", "a\\b", "a/../../secret", "..",
                 f"{self.site.dir}/secret", "/", "\\..\\secret"]
        for cmd in ("", "show_tpl"):
            for name in names:
                with self.subTest(cmd=cmd, page=name):
                    fields = {"cmd": cmd, "page": name} if cmd else {"page": name}
                    r = self.get(q(**fields))
                    body = r.text
                    self.assertIn("<title>Quillpad - Error</title>", body)
                    if name.startswith("/") and name.count("/") > 1:
                        # An absolute path shows as its last part: no server directory on a page.
                        self.assertIn("Invalid template file name \u2026/" + os.path.basename(name), body)
                        self.assertNotIn(os.path.dirname(name), body)
                    else:
                        self.assertIn("Invalid template file name " + html.escape(name, quote=True), body)
                    for leak in (SECRET, SECRET_BS, "root:x:0:0"):
                        self.assertNotIn(leak, body)

    def test_url_command_refreshes_to_the_encoded_address(self):
        cases = [
            ("http://127.0.0.1/x", "http://127.0.0.1/x"),
            ('http://127.0.0.1/x?a=1&b="<y>', "http://127.0.0.1/x?a=1&amp;b=&quot;&lt;y&gt;"),
            ("HTTPS://127.0.0.1/s", "HTTPS://127.0.0.1/s"),
        ]
        for url, shown in cases:
            with self.subTest(url=url):
                r = self.get(q(cmd="url", url=url))
                self.assertTrue(r.headers["content-type"].startswith("text/html"))
                self.assertIn(f'<META HTTP-EQUIV="Refresh" CONTENT="0; URL={shown}">', r.text)
                self.assertNotIn("<y>", r.text)
        # Another service (or another site) is not followed without a word: the
        # page says the user is leaving and offers the link.
        r = self.get(q(cmd="url", url="ftp://127.0.0.1/pub/f.txt"))
        self.assertNotIn("Refresh", r.text)
        self.assertIn('<a href="ftp://127.0.0.1/pub/f.txt"', r.text)

    def test_url_command_refuses_other_schemes(self):
        for url in ["javascript:alert(1)", "JaVaScRiPt:alert(1)", " javascript:alert(1)",
                    "data:text/html,<script>alert(1)</script>", "vbscript:x", "http:", "http://",
                    "//127.0.0.1/x", ""]:
            with self.subTest(url=url):
                r = self.get(q(cmd="url", url=url))
                self.assertNotIn("Refresh", r.text)
                self.assertIn("<title>Quillpad - Error</title>", r.text)
                self.assertNotIn("<script>", r.text)

    def test_request_values_reach_the_page_encoded(self):
        # The docmd of a new-frame request is cut from the raw query string, not from
        # decoded fields. lighttpd percent-encodes quotes and angle brackets in a query,
        # so the raw case runs the program directly, as a server that passes the query
        # on as sent would.
        # Values that would make an element are dropped; other text is encoded.
        script = '"><script>alert(1)</script>'
        text = '"a" < b & c'
        cases = [
            ("cgi", "page=showx&newframe=1&z=" + script, "docmd", ""),
            ("cgi", "page=showx&newframe=1&z=" + text, "docmd",
             "page=showx&amp;&amp;z=&quot;a&quot; &lt; b &amp; c"),
            ("web", "page=showx&newframe=1&z=" + script, "docmd",
             "page=showx&amp;&amp;z=%22%3E%3Cscript%3Ealert(1)%3C/script%3E"),
            ("web", "page=showx&set_x=" + urllib.parse.quote(script), "x", ""),
            ("web", "page=showx&set_x=" + urllib.parse.quote(text), "x", "&quot;a&quot; &lt; b &amp; c"),
        ]
        for how, query, ident, shown in cases:
            with self.subTest(how=how, query=query):
                if how == "web":
                    body = self.get("/cgi-bin/quillpad?" + query).text
                else:
                    body = self.site.run(query=query).text
                m = re.search(rf'<p id="{ident}">(.*?)</p>', body)
                self.assertIsNotNone(m, body)
                self.assertEqual(m.group(1), shown)
                self.assertNotIn("<script>", body)

    def test_stylesheet_by_path(self):
        r = self.get("/cgi-bin/quillpad")
        self.assertIn('<link rel="stylesheet" href="/cgi-bin/quillpad/style.css">', r.text)
        css = self.get("/cgi-bin/quillpad/style.css")
        self.assertEqual(css.headers["content-type"], "text/css; charset=utf-8")
        self.assertEqual(css.headers["x-content-type-options"], "nosniff")
        self.assertIn("max-age=", css.headers["cache-control"])
        with open(f"{self.site.templates}/style.css", "rb") as f:
            self.assertEqual(css.body, f.read())
        # only files of the template directory, and only by their last path step
        for path in ("/cgi-bin/quillpad/missing.css", "/cgi-bin/quillpad/..%2Fsecret.css",
                     "/cgi-bin/quillpad/x/../../secret.css"):
            with self.subTest(path=path):
                r = self.web.get(path)
                self.assertNotIn(SECRET.encode(), r.body)
                self.assertNotIn(b":root", r.body)

    def test_show_tpl_shows_the_escaped_source(self):
        r = self.get(q(cmd="show_tpl", page="login"))
        self.assertTrue(r.headers["content-type"].startswith("text/html"))
        body = r.text
        # the file's own text, unprocessed: directives and variables as written
        self.assertIn("&lt;h1&gt;Sign in to your mail&lt;/h1&gt;<br>", body)
        self.assertIn("%%include%%signin.inc%%", body)
        self.assertIn("%%include%%style.inc%%", body)
        self.assertIn("&lt;!DOCTYPE html&gt;<br>", body)
        self.assertNotIn("<form", body)
        self.assertNotIn("<input", body)
        self.assertNotIn("\n", body.strip())  # line ends became <br>
        with open(f"{self.site.templates}/login.tpl") as f:
            source = f.read()
        self.assertEqual(html.unescape(body.replace("<br>", "\n")), source)


class WmlPages(PagesTestBase):
    settings = {"wml": "true"}

    def test_login_card_has_tcode_postfield(self):
        r = self.get("/cgi-bin/quillpad")
        self.assertTrue(r.headers["content-type"].startswith("text/vnd.wap.wml"), r.headers)
        body = r.text
        self.assertIn("<wml>", body)
        self.assertIn('<card id="login"', body)
        self.assertNotIn("%%", body)
        m = re.search(r'<postfield name="tcode" value="([^"]*)"/>', body)
        self.assertIsNotNone(m, body)
        self.assert_tcode_now(m.group(1))

    def test_error_card_encodes_for_wml(self):
        r = self.get(q(page="../<x>$y'"))
        self.assertTrue(r.headers["content-type"].startswith("text/vnd.wap.wml"), r.headers)
        body = r.text
        self.assertIn('<card id="error"', body)
        # WML escapes "$" (a variable reference there) and "'" besides the HTML set
        self.assertIn("Invalid template file name ../&lt;x&gt;&#36;&#36;y&apos;", body)
        self.assertNotIn("<x>", body)

    def test_template_names_never_leave_the_template_directory(self):
        for name in ["../secret", "a\\b", "/etc/passwd"]:
            with self.subTest(page=name):
                body = self.get(q(page=name)).text
                self.assertIn('<card id="error"', body)
                for leak in (SECRET, SECRET_BS, "root:x:0:0"):
                    self.assertNotIn(leak, body)


if __name__ == "__main__":
    unittest.main(verbosity=2)
