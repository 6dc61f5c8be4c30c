"""What a new site meets in its first hour, through the CGI program and a real Dovecot:
a POP3 server written host:port, the log without `debug`, a new user's reply address
without a hand-made default.dat, and the WAP telephone's logout link."""
import os
import re
import unittest

from harness import Dovecot, Site


def token_of(result):
    for c in result.get_all("set-cookie"):
        if c.startswith("utok="):
            return c.split(";")[0][5:]
    raise AssertionError("no session cookie in " + result.text)


def login_form_code(site, **kw):
    m = re.search(r'name="tcode" value="(\d+)"', site.run(query="", **kw).text)
    return m.group(1)


class FirstHourTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pop = Dovecot(users={"alice": "alicepw", "bob": "bobpw", "carol": "carolpw"}).start()

    @classmethod
    def tearDownClass(cls):
        cls.pop.stop()

    def site(self, **settings):
        settings = dict({"pophost": f"127.0.0.1:{self.pop.port}", "debug": None, "port": None}, **settings)
        s = Site(settings={k: v for k, v in settings.items() if v is not None})
        self.addCleanup(s.cleanup)
        s.write_settings(**{k: None for k, v in settings.items() if v is None})  # keys left out
        return s

    def login(self, site, user, password, **kw):
        return site.run(form={"cmd": "login", "user": user, "pass": password,
                              "tcode": login_form_code(site, **kw)}, **kw)

    def test_host_with_port_signs_in_and_keeps_one_directory(self):
        site = self.site()
        r = self.login(site, "alice", "alicepw")
        self.assertTrue(token_of(r).startswith("alice@127.0.0.1_"), r.text)
        dirs = site.user_dirs()
        self.assertEqual(len(dirs), 1)
        self.assertNotIn(str(self.pop.port), dirs[0])
        # The same server written with the port apart: the same user, the same directory.
        site.write_settings(pophost="127.0.0.1", port=self.pop.port)
        r = self.login(site, "alice", "alicepw")
        self.assertTrue(token_of(r).startswith("alice@127.0.0.1_"))
        self.assertEqual(site.user_dirs(), dirs)

    def test_failed_sign_in_reaches_the_log_without_debug(self):
        site = self.site()
        r = self.login(site, "bob", "wrong-secret")
        self.assertNotIn('id="loggedin"', r.text)
        log = site.read_log()
        self.assertRegex(log, r"W1[01]: .*bob", log)
        self.assertNotIn("wrong-secret", log)

    def test_new_user_reply_address_without_default_dat(self):
        for settings, want in (({"domain": "example.net"}, "carol@example.net"),
                               ({"domain": None}, "carol@127.0.0.1")):
            with self.subTest(settings=settings):
                site = self.site(**settings)
                self.assertFalse(os.path.exists(os.path.join(site.workarea, "default.dat")))
                r = self.login(site, "carol", "carolpw")
                self.assertIn(f'id="reply">{want}<', r.text)

    def test_wap_logout_link_shows_the_signed_out_card(self):
        site = self.site(wml="true")
        out = site.query("cmd=login&user=alice&pass=alicepw").body.decode()
        self.assertTrue(out.startswith("+OK "), out)
        token = out.split()[1]
        r = site.run(query="cmd=lg&utoken=" + token.replace("@", "%40"))
        self.assertEqual(r.returncode, 0)
        self.assertIn('<card id="logout"', r.text)
        self.assertIn("text/vnd.wap.wml", r.headers.get("content-type", ""))
        self.assertIn("utok=;", " ".join(r.get_all("set-cookie")))
        self.assertTrue(site.query("cmd=check&utoken=" + token).body.startswith(b"-ERR"))


if __name__ == "__main__":
    unittest.main()
