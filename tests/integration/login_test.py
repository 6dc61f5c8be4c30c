"""Login, sessions and logout of the CGI program against Dovecot (through lighttpd and
directly as a CGI): new users, the cached password, refusals that leave nothing behind,
the command-line answers, address checks, forged tokens and cached login forms."""
import os
import re
import time
import unittest

from harness import Dovecot, Lighttpd, Site

USERS = {"alice": "alicepw", "bob": "bobpw", "carol": "carolpw", "dave": "davepw", "erin": "erinpw"}
DEFAULT_DAT = "sig Regards, %%user%%\ndflt_reply $(user)@example.test\nreal_name Test User\n"


def x_hide(key, text, seed):
    """The program's password hiding, as the user data file documents it."""
    k = bytearray(100)
    kb = key.encode()[:100] if key else b"quietlanternsmeltcopperwheels"
    k[:len(kb)] = kb
    for j in range(20):
        k[j] = (k[j] + (seed & 0xFF)) % 256
        seed += k[j]
    out = bytearray()
    for j, ch in enumerate(text.encode()):
        c = ch - 256 if ch > 127 else ch
        out.append((c + k[j] + 127000) % 127)
    out.append(0)
    return out.hex()


def day_seed(now=None):
    return time.localtime(now if now is not None else time.time()).tm_yday - 1


def tencode(t):
    digits = str(2 * t)
    s = sum(int(d) for d in digits)
    return f"{s % 10}{digits}{(s // 8) % 10}"


class LoginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pop = Dovecot(users=USERS).start()
        cls.site = Site(settings={"pophost": "127.0.0.1", "port": cls.pop.port, "pop_timeout": 5})
        with open(os.path.join(cls.site.workarea, "default.dat"), "w") as f:
            f.write(DEFAULT_DAT)

    @classmethod
    def tearDownClass(cls):
        cls.pop.stop()
        if hasattr(cls.site, "stop"):
            cls.site.stop()

    # -- helpers -------------------------------------------------------------------------
    last_tcode = None

    def login_form(self, **env):
        """A fresh login form's time code. The code counts seconds, so a form fetched in
        the same second as the last one would be the same form: wait for the next second."""
        for _ in range(3):
            r = self.site.run(query="", **env)
            m = re.search(r'name="tcode" value="(\d+)"', r.text)
            self.assertIsNotNone(m, r.text)
            if m.group(1) != LoginTest.last_tcode:
                break
            time.sleep(1.05)
        LoginTest.last_tcode = m.group(1)
        return m.group(1)

    def login(self, user, password, tcode=None, **env):
        fields = {"cmd": "login", "user": user, "pass": password,
                  "tcode": tcode if tcode is not None else self.login_form(**env)}
        return self.site.run(form=fields, **env)

    def cli(self, query):
        r = self.site.run(args=["-query", query])
        return r.raw.decode("utf-8", "replace")

    def user_dir(self, name):
        for d in self.site.user_dirs():
            if os.path.basename(d).startswith(name + "@"):
                return d
        return None

    def all_dirs(self):
        out = []
        for root, dirs, files in os.walk(self.site.workarea):
            out += [os.path.join(root, d) for d in dirs]
        return sorted(out)

    def stored(self, name, key):
        with open(os.path.join(self.user_dir(name), "user.dat")) as f:
            for line in f:
                if line.startswith(key + " "):
                    return line[len(key) + 1:].rstrip("\n")
        return None

    def cookie_lines(self, r):
        return r.get_all("set-cookie")

    def check(self, token, remote_addr="127.0.0.1", **kw):
        r = self.site.run(query="cmd=check&utoken=" + token.replace("@", "%40"), remote_addr=remote_addr, **kw)
        return r.text

    # -- tests ---------------------------------------------------------------------------
    def test_new_user_through_lighttpd_then_cached_password_without_server(self):
        with Lighttpd(cgi_dir=self.site.cgi_dir) as web:
            page = web.get(self.site.script_name)
            self.assertEqual(page.status, 200)
            self.assertIn('name="tcode"', page.text)
            tcode = self.login_form()
            r = web.post_form(self.site.script_name,
                              {"cmd": "login", "user": "dave", "pass": "davepw", "tcode": tcode})
            self.assertEqual(r.status, 200, r.text)
            self.assertIn("Welcome", r.text)  # the new-user page
            d = self.user_dir("dave")
            self.assertIsNotNone(d, self.all_dirs())
            self.assertEqual(os.stat(d).st_mode & 0o777, 0o700)
            self.assertEqual(self.stored("dave", "sig"), "Regards, dave")       # from default.dat
            self.assertEqual(self.stored("dave", "dflt_reply"), "dave@example.test")
            self.assertTrue(self.stored("dave", "pophost").startswith("0 127.0.0.1\tdave\t"))
            with open(os.path.join(d, "user.dat")) as f:
                self.assertNotIn("davepw", f.read())
            self.assertEqual(os.stat(os.path.join(d, "session.dat")).st_mode & 0o777, 0o600)
            cookies = r.get_all("set-cookie")
            for name in ("utok", "utokc"):
                line = [c for c in cookies if c.startswith(name + "=")]
                self.assertEqual(len(line), 1, cookies)
                self.assertIn("HttpOnly", line[0])
                self.assertIn("SameSite=Strict", line[0])
                self.assertNotIn("Secure", line[0])
            token = r.cookies()["utok"]
            self.assertRegex(token, r"^dave@127\.0\.0\.1_[0-9a-f]+$")
            # The utokc code is a large random number, not a product of two rand() values.
            self.assertGreater(int(r.cookies()["utokc"]), 2 ** 40)

            # The same password again logs in from the cached copy: no server needed.
            self.pop.stop(remove=False)
            try:
                r2 = web.post_form(self.site.script_name,
                                   {"cmd": "login", "user": "dave", "pass": "davepw",
                                    "tcode": self.login_form()})
                self.assertIn('id="loggedin"', r2.text)
                self.assertNotIn("W1", r2.text)
                tok2 = r2.cookies()["utok"]
                self.assertNotEqual(tok2, token)  # every login has its own session code
                self.assertTrue(self.check(tok2).startswith("+OK"))
                self.assertTrue(self.check(token).startswith("-ERR"))  # the older session is gone
            finally:
                self.pop.restart()
                self.site.write_settings(port=self.pop.port)

    def assert_refused_in_plain_words(self, r, user, log_before, codes):
        """The page says it in plain words and offers the form again with the name kept;
        the log keeps every message with its code and the server's reply."""
        self.assertIn("Wrong user name or password. Please try again.", r.text)
        self.assertIn(f'name="user" value="{user}"', r.text)
        self.assertRegex(r.text, r'name="tcode" value="\d+"')
        self.assertNotIn("-ERR", r.text)
        log = self.site.read_log()[log_before:]
        for code in codes:
            self.assertNotIn(code + ":", r.text)
            self.assertIn(code + ":", log)

    def test_wrong_password_of_a_new_user_leaves_no_directory(self):
        before = self.all_dirs()
        log_before = len(self.site.read_log())
        r = self.login("bob", "not-bobs")
        self.assert_refused_in_plain_words(r, "bob", log_before, ("W11", "W14", "W20"))
        self.assertIsNone(self.user_dir("bob"))
        self.assertEqual(self.all_dirs(), before)
        self.assertNotIn("utok=", " ".join(r.get_all("set-cookie")))
        # Refusals before the server is asked leave nothing either.
        for user, pw in (("bob", ""), ("../bob", "x"), ("   ", "x")):
            self.login(user, pw)
            self.assertEqual(self.all_dirs(), before, user)
        self.assertTrue(self.cli("cmd=login&user=nobody&pass=x").startswith("-ERR"))
        self.assertEqual(self.all_dirs(), before)

    def test_wrong_password_of_an_existing_user_leaves_its_session(self):
        out = self.cli("cmd=login&user=carol&pass=carolpw")
        token = out.split()[1]
        self.assertTrue(self.check(token).startswith("+OK"))
        with open(os.path.join(self.user_dir("carol"), "user.dat")) as f:
            user_dat = f.read()
        log_before = len(self.site.read_log())
        r = self.login("carol", "wrong")
        self.assert_refused_in_plain_words(r, "carol", log_before, ("W11", "W14", "W20"))
        self.assertNotIn("W15", self.site.read_log()[log_before:])
        # Whoever typed it need not be carol: her session and data stay as they were.
        self.assertTrue(self.check(token).startswith("+OK"))
        with open(os.path.join(self.user_dir("carol"), "user.dat")) as f:
            self.assertEqual(f.read(), user_dat)
        # A second failure is counted for the name (and the address) and answered later.
        self.login("carol", "wrong again")
        self.assertRegex(self.site.read_log(), r"Login failed for carol@127\.0\.0\.1 from 127\.0\.0\.1 \(2/\d+ failures\)")
        with open(os.path.join(self.site.workarea, "login_fail.dat")) as f:
            self.assertNotIn("carol", f.read())
        # The answer is the one a name without a directory gets.
        unknown = self.login("nobody-here", "wrong")
        strip = lambda t: re.sub(r"nobody-here|carol", "NAME", re.sub(r'value="\d+"', "", t))
        self.assertEqual(strip(unknown.text), strip(r.text))
        # The cached password survived the failed attempt.
        self.pop.stop(remove=False)
        try:
            self.assertTrue(self.cli("cmd=login&user=carol&pass=carolpw").startswith("+OK "))
        finally:
            self.pop.restart()
            self.site.write_settings(port=self.pop.port)

    def test_last_sign_in_is_the_session_before(self):
        r = self.login("erin", "erinpw")
        self.assertNotIn('id="lastlogin"', r.text)  # nothing before the first
        first = int(self.stored("erin", "signin"))
        time.sleep(1)
        r = self.login("erin", "erinpw")
        m = re.search(r'id="lastlogin">Last sign-in: ([^<]*)<', r.text)
        self.assertIsNotNone(m, r.text)
        self.assertEqual(m.group(1), time.strftime("%a %d %b %Y %H:%M %Z", time.localtime(first)))
        self.assertGreater(int(self.stored("erin", "signin")), first)

    def test_command_line_login_and_check(self):
        out = self.cli("cmd=login&user=alice&pass=alicepw")
        self.assertRegex(out, r"^\+OK alice@127\.0\.0\.1_[0-9a-f]+\n$")
        token = out.split()[1]
        self.assertEqual(self.cli("cmd=check&utoken=" + token.replace("@", "%40")), "+OK \n")
        self.assertTrue(self.cli("cmd=check&utoken=alice%40127.0.0.1_00").startswith("-ERR"))
        self.assertTrue(self.cli("cmd=check").startswith("-ERR"))

    def test_token_from_another_address_is_refused(self):
        r = self.login("alice", "alicepw", remote_addr="10.1.2.3")
        token = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        self.assertTrue(self.check(token, remote_addr="10.1.2.3").startswith("+OK"))
        self.assertTrue(self.check(token, remote_addr="10.1.2.99").startswith("+OK"))  # same first 3 parts
        refused = self.check(token, remote_addr="10.9.2.3")
        self.assertTrue(refused.startswith("-ERR"), refused)
        self.assertIn("E45", refused)
        self.assertNotIn("10.1.2.3", refused)  # the user's own address is not shown
        # The same through the cookie instead of the link.
        r2 = self.site.run(query="cmd=check", remote_addr="10.9.2.3", cookies={"utok": token})
        self.assertTrue(r2.text.startswith("-ERR"))

    def test_sessions_from_ipv6_are_bound_to_their_network(self):
        for start, same, other in (("2001:db8:5:6::10", "2001:db8:5:6:aaaa::77", "2001:db8:5:7::10"),
                                   ("::1", "::1", "2001:db8::1")):
            with self.subTest(start=start):
                r = self.login("alice", "alicepw", remote_addr=start)
                token = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
                self.assertTrue(self.check(token, remote_addr=same).startswith("+OK"))
                refused = self.check(token, remote_addr=other)
                self.assertTrue(refused.startswith("-ERR"), refused)
                self.assertIn("E45", refused)
                self.assertNotIn(f"({start})", refused)
                self.assertTrue(self.check(token, remote_addr="127.0.0.1").startswith("-ERR"))

    def test_forged_session_codes_are_refused(self):
        tcode = self.login_form()
        r = self.login("alice", "alicepw", tcode=tcode)
        token = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        login = "alice@127.0.0.1"
        # The Python hiding reproduces the real token from the stored session code,
        # so the forgeries below are made exactly as an attacker would make them.
        with open(os.path.join(self.user_dir("alice"), "session.dat")) as f:
            scode = re.search(r"scode (\d+)", f.read()).group(1)
        self.assertEqual(f"{login}_{x_hide(login, scode, day_seed())}", token)
        self.assertGreater(int(scode), 2 ** 40)
        last_login = int(self.stored("alice", "last_login"))
        form_time = int(tcode[1:-1]) // 2
        guesses = {str(t) for t in range(last_login - 3, last_login + 4)}
        guesses |= {str(form_time), tencode(last_login), "2147483647", self.stored("alice", "tcode")}
        for g in sorted(guesses):
            forged = f"{login}_{x_hide(login, g, day_seed())}"
            self.assertTrue(self.check(forged).startswith("-ERR"), g)
        self.assertTrue(self.check(token).startswith("+OK"))

    def test_logout_then_cached_login_forms(self):
        tcode = self.login_form()
        r = self.login("alice", "alicepw", tcode=tcode)
        token = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        out = self.site.run(query="cmd=logout&utoken=" + token.replace("@", "%40"))
        self.assertIn("signed out", out.text)
        self.assertIn("utok=;", " ".join(out.get_all("set-cookie")))
        self.assertTrue(self.check(token).startswith("-ERR"))
        self.assertEqual(self.stored("alice", "last_login"), "0")
        # The very same form again (a cached page) is refused; a fresh one works.
        again = self.login("alice", "alicepw", tcode=tcode)
        self.assertNotIn('id="loggedin"', again.text)
        self.assertIn("E6: Cached login page", self.site.read_log())
        self.assertEqual(self.stored("alice", "last_login"), "0")
        no_code = self.login("alice", "alicepw", tcode="")
        self.assertIn("E5", no_code.text)
        self.assertIn('id="loggedin"', self.login("alice", "alicepw").text)

    def test_logout_needs_the_session_code(self):
        out = self.cli("cmd=login&user=alice&pass=alicepw")
        token = out.split()[1]
        forged = "alice@127.0.0.1_" + x_hide("alice@127.0.0.1", "1", day_seed())
        self.site.run(query="cmd=logout&utoken=" + forged.replace("@", "%40"))
        self.assertTrue(self.check(token).startswith("+OK"))  # still logged in

    def test_cookies_are_secure_over_https(self):
        r = self.login("alice", "alicepw", env={"HTTPS": "on"})
        lines = [c for c in r.get_all("set-cookie") if c.startswith(("utok=", "utokc="))]
        self.assertEqual(len(lines), 2)
        for c in lines:
            self.assertIn("Secure", c)

    def test_remember_me(self):
        self.cli("cmd=login&user=alice&pass=alicepw")  # not a new user: no welcome page
        r = self.site.run(form={"cmd": "login", "user": "alice", "pass": "alicepw",
                                "tcode": self.login_form(), "setcookie": "true"})
        lines = r.get_all("set-cookie")
        fnmsig = [x for x in lines if x.startswith("fnmsig=")][0].split(";")[0][7:]
        self.assertGreater(int(fnmsig), 2 ** 40)
        # A returning browser with both cookies is logged in by the login page.
        back = self.site.run(query="", cookies={"fnmid": "alice@127.0.0.1", "fnmsig": fnmsig})
        self.assertIn('id="loggedin"', back.text)
        # ... and gets the session's cookies, so the next click (which carries only them
        # on a require_cookies site) belongs to the session.
        names = [c.split("=")[0] for c in back.get_all("set-cookie")]
        self.assertIn("utok", names)
        self.assertIn("utokc", names)
        tok = [c for c in back.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        self.assertTrue(self.check(tok).startswith("+OK"))
        # A wrong signature is refused and changes nothing: whoever sent it need not be
        # the user, whose remembered login keeps working.
        stored_sig = self.stored("alice", "c:")
        bad = self.site.run(query="", cookies={"fnmid": "alice@127.0.0.1", "fnmsig": "12345"})
        self.assertIn('name="tcode"', bad.text)
        self.assertNotIn('id="loggedin"', bad.text)
        self.assertEqual(self.stored("alice", "c:"), stored_sig)
        again = self.site.run(query="", cookies={"fnmid": "alice@127.0.0.1", "fnmsig": fnmsig})
        self.assertIn('id="loggedin"', again.text)
        # A cookie naming an unknown user creates nothing.
        before = self.all_dirs()
        self.site.run(query="", cookies={"fnmid": "mallory@127.0.0.1", "fnmsig": "1"})
        self.assertEqual(self.all_dirs(), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
