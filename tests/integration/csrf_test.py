"""Requests that other sites can make a signed-in user's browser send (the cookie goes
along, the page's session token does not) run directly against the CGI program with
Dovecot behind it: every command of the dispatch tables, as a link and as a form, with
fields that would make it act, must leave the user's mail, folders, data and stored
password as they were. The same commands with the token do act. The stored POP3
password is changed only by a form of the user's own pages and only when the server
accepts it; a password the server refuses is never accepted from the cache."""
import hashlib
import os
import re
import time
import unittest

from harness import Dovecot, Site

USERS = {"alice": "alicepw", "mallory": "mallorypw"}
SOURCE = os.environ.get("QP_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
ROW = re.compile(r'<tr class="r[01]" id="m(\d+)">')
# user.dat lines that change when pages are only looked at (clocks, the folder shown)
VOLATILE = ("log_time", "fetch_last", "folder", "ll ", "remote_addr", "nnew", "gutokc", "sw ", "diskuse",
            "last_login", "msgs", "checksum")


def cookie(r, name):
    for line in r.get_all("set-cookie"):
        k, _, rest = line.partition("=")
        if k.strip() == name:
            return rest.split(";")[0]
    return None


def signed_in_page(r):
    return 'id="loggedin"' in r.text or 'id="welcome"' in r.text


def multipart(fields, files):
    """A multipart/form-data body and its content type."""
    b = "qpboundary7"
    out = b""
    for k, v in fields.items():
        out += f'--{b}\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'.encode()
    for k, (name, data) in files.items():
        out += (f'--{b}\r\nContent-Disposition: form-data; name="{k}"; filename="{name}"\r\n'
                f'Content-Type: application/octet-stream\r\n\r\n').encode() + data + b"\r\n"
    return out + f"--{b}--\r\n".encode(), f"multipart/form-data; boundary={b}"


def table_names():
    """Every command and button name of the dispatch tables."""
    with open(os.path.join(SOURCE, "quillpad", "request", "dispatch_tables.cpp")) as f:
        return sorted(set(re.findall(r'^\s*\{"([^"]+)"', f.read(), re.M)))


class CrossSiteTest(unittest.TestCase):
    def set_password(self, user, password):
        """Dovecot reads its users file at most once a second."""
        self.pop.set_user(user, password)
        time.sleep(1.1)

    @classmethod
    def setUpClass(cls):
        cls.pop = Dovecot(users=USERS).start()
        cls.pop.seed("alice", 6)
        cls.site = Site(settings={"pophost": "127.0.0.1", "port": cls.pop.port, "pop_timeout": 5,
                                  "fetch_min": "0", "no_trash": "false", "utok_cookie": "true"})

    @classmethod
    def tearDownClass(cls):
        cls.pop.stop()
        cls.site.cleanup()

    # -- helpers -------------------------------------------------------------------------
    def login(self, user, password, **kw):
        form = self.site.run(query="")
        tcode = re.search(r'name="tcode" value="(\d+)"', form.text).group(1)
        return self.site.run(form={"cmd": "login", "user": user, "pass": password, "tcode": tcode}, **kw)

    def signed_in(self, user="alice"):
        r = self.login(user, USERS[user])
        tok = cookie(r, "utok")
        if 'id="welcome"' in r.text:
            r = self.site.run(query="cmd=checknew&utoken=" + tok)
        return tok, r

    def with_token(self, tok, **fields):
        return self.site.run(form=dict(fields, utoken=tok), cookies={"utok": tok})

    def user_dir(self, user):
        return [d for d in self.site.user_dirs() if os.path.basename(d).startswith(user + "@")][0]

    def state(self, user="alice"):
        """What an attacker wants to change: every file but the indexes (read marks) and
        the lock, and user.dat without the lines that looking at pages moves."""
        out = {}
        root = self.user_dir(user)
        for dirpath, _, files in os.walk(root):
            for name in files:
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                if name in ("index.dat",) or name.endswith(".lock") or "lock" in name:
                    continue
                with open(os.path.join(dirpath, name), "rb") as f:
                    data = f.read()
                if name == "user.dat":
                    data = b"\n".join(l for l in data.split(b"\n")
                                      if not l.decode("latin-1").startswith(VOLATILE))
                out[rel] = hashlib.sha256(data).hexdigest()
        return out

    def stored_line(self, key, user="alice"):
        with open(os.path.join(self.user_dir(user), "user.dat")) as f:
            for line in f:
                if line.startswith(key + " "):
                    return line.rstrip("\n")
        return None

    # -- tests ---------------------------------------------------------------------------
    def test_cookie_alone_changes_nothing(self):
        tok, inbox = self.signed_in()
        ids = ROW.findall(inbox.text)
        self.assertGreaterEqual(len(ids), 4, inbox.text[-1500:])
        made = self.with_token(tok, newname="Keep", fld_create="Create")
        num = re.search(r'<tr id="f(\d+)"><td><a href="[^"]*">Keep</a>', made.text).group(1)
        self.with_token(tok, fld="0", dstfld=num, movesel="Move", **{f"sel_{ids[0]}": "on"})
        self.with_token(tok, fld="0", delsel="Delete", **{f"sel_{ids[1]}": "on"})  # one in the trash
        self.site.run(query="cmd=pconf&utoken=" + tok)  # its first showing writes the defaults

        # Fields that make the commands act on real things.
        fields = {"fld": "0", "dstfld": num, "item": ids[2], "msg": ids[2], "newname": "Evil",
                  f"fld_rename{num}": "Evil", "fld_num": num, "newpass": "chosen", "pass0": "chosen",
                  "uvar1": "evil", "uaddress": "evil@example.test", "to": "victim@example.test",
                  "subject": "x", "body": "x", "words": "evilword", "word": "evilword",
                  "abook": "evil", "gaddr_books": "evil", "process": "delsel",
                  f"item_del_{ids[2]}": "x", **{f"sel_{i}": "on" for i in ids}}
        before = self.state()
        pass_line = self.stored_line("pophost")
        server = self.pop.message_count("alice")
        for name in table_names():
            if name in ("logout",):
                continue  # checked below: it ends the session, which is not state of the mailbox
            for how in ("link", "form"):
                with self.subTest(command=name, how=how):
                    if how == "link":
                        q = "&".join(f"{k}={v}" for k, v in dict(fields, cmd=name).items())
                        r = self.site.run(query=q, cookies={"utok": tok})
                    else:
                        r = self.site.run(form=dict(fields, cmd=name, **{name: "x"}), cookies={"utok": tok})
                    self.assertNotIn(b"AddressSanitizer", r.stderr)
                    self.assertEqual(self.state(), before, r.text[-800:])
                    self.assertEqual(self.stored_line("pophost"), pass_line)
                    self.assertEqual(self.pop.message_count("alice"), server)
        # The session itself survived: a logout by cookie alone ends nothing either.
        for r in (self.site.run(query="cmd=logout", cookies={"utok": tok}),
                  self.site.run(query="cmd=lg&url=http://example.test/", cookies={"utok": tok}),
                  self.site.run(form={"logout": "x"}, cookies={"utok": tok})):
            self.assertNotIn("signed out", r.text)
            self.assertTrue(self.site.query("cmd=check&utoken=" + tok).text.startswith("+OK"))

        # The same requests with the page's token do act (the fields above were real).
        self.assertIn("Evil", self.with_token(tok, newname="Evil", fld_create="Create").text)
        self.with_token(tok, fld="0", delsel="Delete", **{f"sel_{ids[2]}": "on"})
        self.assertNotEqual(self.state(), before)

    def test_pages_opened_with_the_cookie_alone_store_nothing(self):
        """The compose and Porter pages store their first state only for the user's own pages."""
        tok, _ = self.signed_in()
        root = self.user_dir("alice")
        puser = os.path.join(root, "puser.dat")
        if os.path.exists(puser):
            os.unlink(puser)
        spell = os.path.join(root, "spell.dat")
        with open(spell, "w") as f:
            f.write("kept\n")
        sw = self.stored_line("sw")
        for query in ("cmd=new", "cmd=send", "cmd=pconf"):
            with self.subTest(query=query):
                self.site.run(query=query, cookies={"utok": tok})
                self.assertFalse(os.path.exists(puser))
                self.assertTrue(os.path.exists(spell))
                self.assertEqual(self.stored_line("sw"), sw)
        self.site.run(query="cmd=new&utoken=" + tok, cookies={"utok": tok})
        self.assertFalse(os.path.exists(spell))
        self.site.run(query="cmd=pconf&utoken=" + tok, cookies={"utok": tok})
        self.assertTrue(os.path.exists(puser))

    def test_stored_password_changes_only_through_the_server(self):
        self.set_password("mallory", "mallorypw")
        tok, _ = self.signed_in("mallory")
        line = self.stored_line("pophost", "mallory")
        # The takeover chain: a link with a new password, with the cookie ...
        self.site.run(query="cmd=stub&newpass=chosen", cookies={"utok": tok})
        # ... or even with the token: a password only comes in a form.
        self.site.run(query=f"cmd=stub&newpass=chosen&utoken={tok}", cookies={"utok": tok})
        self.assertEqual(self.stored_line("pophost", "mallory"), line)
        # A form of the user's own pages with a password the server refuses changes nothing.
        r = self.with_token(tok, stub="x", newpass="chosen")
        self.assertIn("not accepted", r.text)
        self.assertEqual(self.stored_line("pophost", "mallory"), line)
        # The attacker's password does not sign in, neither with the server up nor down.
        self.assertFalse(signed_in_page(self.login("mallory", "chosen")))
        self.pop.stop(remove=False)
        try:
            self.assertFalse(signed_in_page(self.login("mallory", "chosen")))
            # The password the server accepted last serves while it cannot be reached.
            self.assertTrue(signed_in_page(self.login("mallory", "mallorypw")))
        finally:
            self.pop.restart()
            self.site.write_settings(port=self.pop.port)
        # The user changed the password at the mail server: the stub form takes the new one.
        self.set_password("mallory", "newpw")
        tok, _ = self.signed_in_with("mallory", "newpw")
        self.assertNotEqual(self.stored_line("pophost", "mallory"), line)

    def signed_in_with(self, user, password):
        r = self.login(user, password)
        self.assertTrue(signed_in_page(r), r.text[-800:])
        return cookie(r, "utok"), r

    def test_refused_password_never_comes_from_the_cache(self):
        self.set_password("mallory", "first")
        tok, _ = self.signed_in_with("mallory", "first")
        # The password is changed at the server; the old one is refused there ...
        self.set_password("mallory", "second")
        refused = self.login("mallory", "first")
        self.assertFalse(signed_in_page(refused))
        # ... the real user's session is untouched by the failed attempt ...
        self.assertTrue(self.site.query("cmd=check&utoken=" + tok).text.startswith("+OK"))
        # ... and the refused password is not accepted from the cache when the server is down.
        self.pop.stop(remove=False)
        try:
            self.assertFalse(signed_in_page(self.login("mallory", "first")))
        finally:
            self.pop.restart()
            self.site.write_settings(port=self.pop.port)
        self.set_password("mallory", "mallorypw")

    def everything(self):
        """Every file and directory of the work area but the log and the failed-login
        counters (the work area's own file)."""
        out = set()
        for dirpath, dirs, files in os.walk(self.site.workarea):
            for name in dirs + files:
                if not name.endswith(".log") and not name.startswith("login_fail.dat"):
                    out.add(os.path.relpath(os.path.join(dirpath, name), self.site.workarea))
        return out

    def test_nothing_is_written_for_a_stranger(self):
        tok, _ = self.signed_in()
        forged = "zed@127.0.0.1_" + "ab" * 20
        other_host = "alice@evil.example_" + "ab" * 20
        upload = {"attach": ("f.bin", b"x" * 3000)}
        cases = [
            ("made-up token, link", dict(query=f"cmd=list&utoken={forged}")),
            ("made-up token, cookie", dict(query="cmd=checknew", cookies={"utok": forged})),
            ("token of a host never used", dict(query=f"cmd=fld_create&newname=x&utoken={other_host}")),
            ("made-up token, form with upload", dict(form_files=({"cmd": "send", "utoken": forged,
                                                                   "to": "a@b.c"}, upload))),
            ("no token, form with upload", dict(form_files=({"cmd": "send", "to": "a@b.c"}, upload))),
            ("cookie only, form with upload", dict(form_files=({"cmd": "send", "to": "a@b.c"}, upload),
                                                   cookies={"utok": tok})),
            ("login form with upload", dict(form_files=({"cmd": "login", "user": "zed", "pass": "x"}, upload))),
            ("remember-me cookie of nobody", dict(query="", cookies={"fnmid": "zed@127.0.0.1", "fnmsig": "1"})),
            ("wrong session code for alice", dict(query="cmd=list&utoken=alice%40127.0.0.1_" + "ab" * 20)),
        ]
        before = self.everything()
        alice = self.state()
        for name, kw in cases:
            with self.subTest(name):
                if "form_files" in kw:
                    fields, files = kw.pop("form_files")
                    body, ctype = multipart(fields, files)
                    kw.update(body=body, content_type=ctype)
                r = self.site.run(**kw)
                self.assertNotIn(b"AddressSanitizer", r.stderr)
                self.assertEqual(self.everything(), before, r.text[-600:])
                self.assertEqual(self.state(), alice)

    def test_uploads_are_capped_and_never_outlive_the_request(self):
        tok, _ = self.signed_in()
        before = self.everything()
        self.site.write_settings(upload_limit="2")
        try:
            body, ctype = multipart({"cmd": "send", "utoken": tok, "to": "bob@example.test", "subject": "s",
                                     "message": "m"}, {"attach": ("big.bin", b"y" * 5000)})
            r = self.site.run(body=body, content_type=ctype, cookies={"utok": tok})
            self.assertIn("larger than this site accepts", r.text)
            self.assertNotIn('id="sentok"', r.text)
        finally:
            self.site.write_settings(upload_limit=None)
        self.assertEqual(self.everything(), before)

    def test_require_cookies_sites_prove_requests_with_the_form_key(self):
        self.site.write_settings(require_cookies="true")
        try:
            r = self.login("alice", USERS["alice"])
            tok, code = cookie(r, "utok"), cookie(r, "utokc")
            jar = {"utok": tok, "utokc": code}
            page = self.site.run(query="cmd=list", cookies=jar)
            self.assertIn('id="loggedin"', page.text)
            # Links carry the form key, never the token.
            keys = set(re.findall(r"utoken=([^&\"]+)", page.text))
            self.assertEqual(len(keys), 1, keys)
            key = keys.pop()
            self.assertNotIn(tok, page.text)
            self.assertRegex(key, r"^\d+$")
            before = self.state()
            # The cookie alone, or with the token where the key belongs, proves nothing ...
            self.site.run(form={"newname": "NoKey", "fld_create": "Create"}, cookies=jar)
            self.site.run(form={"newname": "NoKey", "fld_create": "Create", "utoken": tok}, cookies=jar)
            self.site.run(form={"newname": "NoKey", "fld_create": "Create", "utoken": str(int(key) + 1)},
                          cookies=jar)
            self.assertEqual(self.state(), before)
            # ... the page's key does, with the cookie (the key alone is no session).
            self.site.run(form={"newname": "NoKey", "fld_create": "Create", "utoken": key})
            self.assertEqual(self.state(), before)
            made = self.site.run(form={"newname": "WithKey", "fld_create": "Create", "utoken": key}, cookies=jar)
            self.assertIn("WithKey", made.text)
        finally:
            self.site.write_settings(require_cookies=None)

    def test_password_in_a_link_signs_nobody_in(self):
        form = self.site.run(query="")
        tcode = re.search(r'name="tcode" value="(\d+)"', form.text).group(1)
        r = self.site.run(query=f"cmd=login&user=alice&pass=alicepw&tcode={tcode}")
        self.assertFalse(signed_in_page(r))
        self.assertNotIn("utok=", " ".join(r.get_all("set-cookie")))


if __name__ == "__main__":
    unittest.main()
