"""Mail servers over TLS, with certificates from a CA made here: Dovecot over TLS and with
STLS (sign in and fetch), the SMTP sink with STARTTLS and over TLS from the first byte
(compose and forward deliver byte for byte). A certificate for another name or from an
unknown CA is refused before any user name, password or message goes out; `starttls`
refuses a server that does not offer it unless `tls_optional` allows it."""
import os
import re
import shutil
import tempfile
import time
import unittest

from harness import Dovecot, Site, SmtpSink, TestCA
from harness.web import encode_multipart
from inbox_case import InboxCase
from mail_parse import attachments, parse

USERS = {"alice": "alicepw"}
NOT_SECURE = "A secure connection to the mail server could not be made, so your password was not sent."


def login(site, user="alice", password=USERS["alice"]):
    form = site.run(query="")
    tcode = re.search(r'name="tcode" value="(\d+)"', form.text).group(1)
    return site.run(form={"cmd": "login", "user": user, "pass": password, "tcode": tcode})


def cached_messages(site):
    dirs = site.user_dirs()
    if not dirs:
        return []
    inbox = os.path.join(dirs[0], "0")
    return sorted(f for f in os.listdir(inbox) if f.startswith("m_")) if os.path.isdir(inbox) else []


def new_log(pop, start):
    """Dovecot's log after `start` characters, once the last connection was logged."""
    end = time.monotonic() + 3
    while True:
        text = pop.read_log("dovecot.log")[start:]
        if "Disconnected" in text or "Login:" in text or time.monotonic() > end:
            return text
        time.sleep(0.05)


def make_certs(tmp):
    """The site's CA, and server certificates: good, for another name, from an unknown CA."""
    ca = TestCA(os.path.join(tmp, "ca"))
    stranger = TestCA(os.path.join(tmp, "stranger"), name="Unknown test CA")
    return ca, {
        "good": ca.issue("good", dns=["localhost"], ips=["127.0.0.1"]),
        "other name": ca.issue("other", dns=["mail.example"], ips=[]),
        "unknown CA": stranger.issue("stranger", dns=["localhost"], ips=["127.0.0.1"]),
    }


class PopOverTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qp-tls.")
        cls.ca, cls.certs = make_certs(cls.tmp)
        cls.servers = {}

    @classmethod
    def tearDownClass(cls):
        for pop in cls.servers.values():
            pop.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def server(self, cert_name):
        """One Dovecot per certificate (None: without TLS), with 5 messages for alice."""
        if cert_name not in self.servers:
            cert = self.certs[cert_name] if cert_name else None
            pop = Dovecot(users=USERS, tls=cert).start()
            pop.seed("alice", 5)
            self.servers[cert_name] = pop
        return self.servers[cert_name]

    def site(self, pop, mode, host="127.0.0.1", **settings):
        port = pop.tls_port if mode == "tls" else pop.port
        base = {"pophost": host, "port": port, "pop_tls": mode, "tls_ca_file": self.ca.cert_file,
                "pop_timeout": 5, "fetch_min": "0", "debug": "true"}
        base.update(settings)
        return Site(settings=base)

    def assert_no_login_attempt(self, pop, log_start):
        log = new_log(pop, log_start)
        self.assertNotIn("user=<alice>", log)
        self.assertIn("no auth attempts", log)

    def test_sign_in_and_fetch(self):
        for mode, host in (("tls", "127.0.0.1"), ("tls", "localhost"), ("starttls", "127.0.0.1")):
            with self.subTest(mode=mode, host=host), self.site(self.server("good"), mode, host) as site:
                r = login(site)
                tok = r.cookie("utok")
                self.assertTrue(tok, r.text + site.read_log())
                site.run(query="cmd=list&fld=0&checknew=1&utoken=" + tok, cookies={"utok": tok})
                self.assertEqual(len(cached_messages(site)), 5, site.read_log())
                self.assertRegex(site.read_log(), r"TLS with \S+: TLSv1\.[23] ")

    def test_untrusted_certificates_are_refused_before_the_password(self):
        cases = [
            ("other name", "tls", "IP address mismatch"),
            ("other name", "starttls", "IP address mismatch"),
            ("unknown CA", "tls", "unable to get local issuer certificate"),
            ("unknown CA", "starttls", "unable to get local issuer certificate"),
        ]
        for cert_name, mode, reason in cases:
            pop = self.server(cert_name)
            with self.subTest(cert=cert_name, mode=mode), self.site(pop, mode) as site:
                start = len(pop.read_log("dovecot.log"))
                r = login(site)
                self.assertIsNone(r.cookie("utok"))
                self.assertIn(NOT_SECURE, r.text)
                self.assertIn(f"Secure connection to POP host 127.0.0.1:{site.settings['port']} refused: "
                              f"{reason}. The password was not sent.", site.read_log())
                self.assert_no_login_attempt(pop, start)

    def test_a_name_is_checked_as_well_as_an_address(self):
        # The certificate names mail.example only: reached as localhost it is refused.
        pop = self.server("other name")
        with self.site(pop, "tls", host="localhost") as site:
            r = login(site)
            self.assertIsNone(r.cookie("utok"))
            self.assertIn("refused: hostname mismatch", site.read_log())

    def test_checking_can_be_turned_off(self):
        with self.site(self.server("unknown CA"), "tls", tls_verify="false") as site:
            self.assertTrue(login(site).cookie("utok"), site.read_log())

    def test_starttls_needs_a_server_that_offers_it(self):
        pop = self.server(None)
        with self.site(pop, "starttls") as site:
            start = len(pop.read_log("dovecot.log"))
            r = login(site)
            self.assertIsNone(r.cookie("utok"))
            self.assertIn(NOT_SECURE, r.text)
            self.assertIn("does not offer STLS", site.read_log())
            self.assert_no_login_attempt(pop, start)
        with self.site(pop, "starttls", tls_optional="true") as site:
            self.assertTrue(login(site).cookie("utok"), site.read_log())
            self.assertIn("offers no STLS", site.read_log())


FORWARDED = (b"From: Carol <carol@example.org>\r\nTo: alice@example.test\r\nSubject: dots\r\n"
             b"Date: Tue, 14 Nov 2023 10:00:00 +0000\r\nMessage-ID: <dots@example.org>\r\n\r\n"
             b"Hello Alice,\r\n.\r\n.a line with a dot\r\n..two dots\r\n" + b"long line " * 90 + b"\r\n")


class SmtpOverTls(InboxCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tmp = tempfile.mkdtemp(prefix="qp-tls.")
        cls.ca, cls.certs = make_certs(cls.tmp)
        cls.sinks = {}

    @classmethod
    def tearDownClass(cls):
        for sink in cls.sinks.values():
            sink.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        super().tearDownClass()

    def sink(self, cert_name, mode):
        """One SMTP sink per certificate and mode (no certificate: the stack's plain sink)."""
        if cert_name is None:
            return self.st.smtp
        if (cert_name, mode) not in self.sinks:
            self.sinks[cert_name, mode] = SmtpSink(tls=self.certs[cert_name], tls_mode=mode).start()
        sink = self.sinks[cert_name, mode]
        sink.clear()
        return sink

    def use(self, sink, mode, **settings):
        self.st.site.write_settings(smtphost="127.0.0.1", smtp_port=sink.port, smtp_tls=mode,
                                    tls_ca_file=self.ca.cert_file, tls_optional=None, debug="true", **settings)

    def send(self, fields, files=None):
        body, ctype = encode_multipart(dict({"cmd": "send", "utoken": self.tok}, **fields), files or {})
        return self.web.request("POST", self.path, body=body,
                                headers={"Content-Type": ctype, "Cookie": f"utok={self.tok}"})

    def test_compose_and_forward_deliver_byte_for_byte(self):
        data = os.urandom(150000) + b"\r\n.\r\n" + bytes(range(256)) * 64
        body = "Hello Bob,\r\n.\r\n.a line with a dot\r\n" + "x" * 3000 + "\r\nEnd"
        item, = self.deliver(FORWARDED)
        for mode in ("starttls", "tls"):
            with self.subTest(mode=mode):
                sink = self.sink("good", mode)
                self.use(sink, mode)
                r = self.send({"to": "bob@example.org", "subject": f"over {mode}", "message": body},
                              {"attach": ("blob.bin", data, "application/octet-stream")})
                self.assertIn('id="sentok"', r.text, r.text[-1500:])
                m = sink.wait_messages(1)[0]
                self.assertTrue(m["tls"])
                msg = parse(m["data"])
                self.assertEqual(msg["subject"], f"over {mode}")
                self.assertEqual(attachments(msg), [("blob.bin", "application/octet-stream", data)])
                text = next(p for p in msg.walk() if p.get_content_type() == "text/plain" and not p.get_filename())
                self.assertEqual(text.get_content().replace("\r\n", "\n").rstrip("\n"), body.replace("\r\n", "\n"))

                sink.clear()
                r = self.web.post_form(self.path, {"cmd": "doforward", "fld": "0", "fwd_list": item + ",",
                                                   "subject": "(Fwd: From message)", "to": "bob@example.org",
                                                   "utoken": self.tok},
                                       headers={"Cookie": f"utok={self.tok}"})
                self.assertIn('id="sentok"', r.text, r.text[-1500:])
                m = sink.wait_messages(1)[0]
                self.assertTrue(m["tls"])
                self.assertTrue(m["data"].endswith(FORWARDED.split(b"\r\n\r\n", 1)[1]), m["data"][-400:])

    def test_login_after_starttls(self):
        # EHLO again under TLS, then AUTH: the relay sees the login only encrypted.
        with SmtpSink(auth={"alice": "alicepw"}, auth_required=True, tls=self.certs["good"]) as sink:
            self.use(sink, "starttls", smtp_auth="true")
            r = self.send({"to": "bob@example.org", "subject": "authed", "message": "x"})
            self.assertIn('id="sentok"', r.text, r.text[-1500:])
            m = sink.wait_messages(1)[0]
            self.assertEqual((m["auth_user"], m["tls"]), ("alice", True))
        self.st.site.write_settings(smtp_auth=None)

    def test_untrusted_or_plain_relays_get_nothing(self):
        cases = [
            ("other name", "starttls", {}, "refused: IP address mismatch"),
            ("unknown CA", "tls", {}, "refused: unable to get local issuer certificate"),
            (None, "starttls", {}, "does not offer STARTTLS"),
            # the password would go out right after the handshake
            ("unknown CA", "starttls", {"smtp_auth": "true"}, "refused: unable to get local issuer certificate"),
        ]
        for cert_name, mode, extra, reason in cases:
            with self.subTest(cert=cert_name, mode=mode, **extra):
                sink = self.sink(cert_name, mode)
                sink.clear()
                self.use(sink, mode, **extra)
                r = self.send({"to": "bob@example.org", "subject": "must not go", "message": "secret"})
                self.assertNotIn('id="sentok"', r.text)
                self.assertIn(NOT_SECURE, r.text)
                self.assertIn(reason, self.st.site.read_log())
                self.assertEqual(sink.wait_messages(1, timeout=0.5), [])
        self.st.site.write_settings(smtp_auth=None)

    def test_tls_optional_sends_plain_to_a_relay_without_starttls(self):
        sink = self.sink(None, "starttls")
        sink.clear()
        self.use(sink, "starttls")
        self.st.site.write_settings(tls_optional="true")
        r = self.send({"to": "bob@example.org", "subject": "plain is allowed", "message": "x"})
        self.assertIn('id="sentok"', r.text, r.text[-1500:])
        self.assertFalse(sink.wait_messages(1)[0]["tls"])
        self.assertIn("offers no STARTTLS", self.st.site.read_log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
