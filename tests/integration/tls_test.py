"""Mail servers over TLS: Dovecot with a certificate from a CA made here. POP3 over TLS
and with STLS sign in and fetch; a certificate for another name or from an unknown CA is
refused before any user name or password goes out; `starttls` refuses a server without
STLS unless `tls_optional` allows it."""
import os
import re
import shutil
import tempfile
import time
import unittest

from harness import Dovecot, Site, TestCA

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


class PopOverTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qp-tls.")
        cls.ca = TestCA(os.path.join(cls.tmp, "ca"))
        stranger = TestCA(os.path.join(cls.tmp, "stranger"), name="Unknown test CA")
        cls.certs = {
            "good": cls.ca.issue("good", dns=["localhost"], ips=["127.0.0.1"]),
            "other name": cls.ca.issue("other", dns=["mail.example"], ips=[]),
            "unknown CA": stranger.issue("stranger", dns=["localhost"], ips=["127.0.0.1"]),
        }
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
