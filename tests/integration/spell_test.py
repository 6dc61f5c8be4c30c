"""The spelling checker through lighttpd with the word list the build made from wamerican: a
composed text with misspellings gets its unknown words marked and the suggestions offered,
corrections and the user's own words change what is marked, and the corrected text comes
back on the compose form and is what the SMTP server receives. The Porter settings page is
stored and read back. Requests carrying only the session cookie change nothing. The -spell
tool answers word by word through a pipe."""
import email
import email.policy
import html
import os
import re
import subprocess
import unittest

from harness import Stack

USERS = {"alice": "alicepw", "bob": "bobpw"}
LINK = re.compile(r'<a href="[^"]*\?cmd=spell_fix&amp;utoken=[^"&]*&amp;wordi=(\d+)&amp;fld=\d+">([^<]*)</a>')
OPTION = re.compile(r'<option(?: value="[^"]*")?>([^<\n]*)')
TEXT = "Ths is a tset of teh speling checker.\r\nHello wrold, and <b>goodbye</b>!"


def unknown(page):
    """{link text: word number} of the check page."""
    return {html.unescape(w): int(n) for n, w in LINK.findall(page)}


def spell_text(page):
    m = re.search(r'<div class="spelltext" id="spelltext">(.*?)</div>', page, re.S)
    return html.unescape(re.sub(r"<[^>]+>", "", m.group(1)))


class SpellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.st = Stack(pop3={"users": USERS}, site={"settings": {"fetch_min": "0"}}).start()
        cls.web, cls.path, cls.site = cls.st.web, cls.st.cgi_path, cls.st.site

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    def login(self, user):
        form = self.web.get(self.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = self.web.post_form(self.path, {"cmd": "login", "user": user, "pass": USERS[user], "tcode": tcode})
        return r.cookies()["utok"]

    def post(self, tok, fields, proof=True, multipart=False):
        fields = dict(fields)
        if proof:
            fields["utoken"] = tok
        send = self.web.post_multipart if multipart else self.web.post_form
        return send(self.path, fields, headers={"Cookie": f"utok={tok}"})

    def user_file(self, user, name):
        """Path of a file in the user's directory."""
        for d in self.site.user_dirs():
            if os.path.basename(d).startswith(user):
                return os.path.join(d, name)
        raise AssertionError(f"no directory for {user}")

    def test_check_correct_and_send_the_corrected_text(self):
        tok = self.login("alice")
        compose = self.web.get(self.path, query={"cmd": "send", "utoken": tok})
        self.assertIn('id="spell_check"', compose.text)
        r = self.post(tok, {"cmd": "send", "to": "Bob <bob@example.org>", "subject": "Plans", "message": TEXT,
                            "copyself": "on", "spell_check": "1"}, multipart=True)
        self.assertIn('id="spelltext"', r.text, r.text[-1500:])
        words = unknown(r.text)
        # A word runs to the next blank: markup in the text makes a word of its own.
        self.assertEqual(sorted(words), ["Ths", "b>goodbye</b", "speling", "teh", "tset", "wrold"])
        self.assertNotIn("<b>goodbye", r.text)  # the text's markup is text
        self.assertIn("&lt;<a ", r.text)
        self.assertIn(">b&gt;goodbye&lt;/b</a>&gt;!", r.text)

        fix = self.web.get(self.path, query={"cmd": "spell_fix", "utoken": tok, "wordi": words["speling"]})
        self.assertIn('id="word">speling<', fix.text)
        suggestions = OPTION.findall(fix.text)
        # Same letters in place count most: spewing (18) comes before spelling (17).
        self.assertEqual(suggestions[:2], ["spewing", "spelling"])
        # Suggestions come from the word's first two letters only.
        fix = self.web.get(self.path, query={"cmd": "spell_fix", "utoken": tok, "wordi": words["wrold"]})
        self.assertNotIn("world", OPTION.findall(fix.text))

        r = self.post(tok, {"wordi": words["speling"], "altword": "spelling", "spell_alt": "1"})
        r = self.post(tok, {"wordi": words["Ths"], "spell_value": "this", "spell_set": "1"})
        r = self.post(tok, {"wordi": words["wrold"], "spell_value": "wide world", "spell_set": "1"})
        r = self.post(tok, {"wordi": words["teh"], "spell_value": "the", "spell_set": "1"})
        r = self.post(tok, {"spell_value": "tset", "spell_add": "1"})
        self.assertEqual(list(unknown(r.text)), ["b>goodbye</b"])
        self.assertEqual(spell_text(r.text).replace("\r", ""),
                         "This is a tset of the spelling checker.\nHello wide world, and <b>goodbye</b>!")
        edit = self.post(tok, {"spell_edit": "1"})
        self.assertIn(">tset\n</textarea>", edit.text)

        done = self.post(tok, {"spell_done": "1"})
        self.assertIn('id="sendform"', done.text)
        self.assertIn('value="bob@example.org"', done.text)
        self.assertIn('value="Plans"', done.text)
        body = re.search(r'<textarea id="message" name="message" rows="16">(.*?)</textarea>', done.text, re.S)
        corrected = html.unescape(body.group(1))
        self.assertEqual(corrected.replace("\r", ""),
                         "This is a tset of the spelling checker.\nHello wide world, and <b>goodbye</b>!")
        self.assertRegex(done.text, r'id="copyself" name="copyself" checked')
        self.assertFalse(os.path.exists(self.user_file("alice", "spell.dat")))

        self.st.smtp.clear()
        sent = self.post(tok, {"cmd": "send", "to": "bob@example.org", "subject": "Plans", "message": corrected},
                         multipart=True)
        self.assertIn('id="sentok"', sent.text, sent.text[-1500:])
        msg = email.message_from_bytes(self.st.smtp.wait_messages(1)[0]["data"], policy=email.policy.default)
        self.assertIn("This is a tset of the spelling checker.", msg.get_content())

    def test_cookie_only_requests_change_nothing(self):
        tok = self.login("bob")
        # A check of the user's own, to have files to protect.
        self.post(tok, {"cmd": "send", "message": "Ths text", "spell_check": "1"}, multipart=True)
        dat = self.user_file("bob", "spell.dat")
        with open(dat) as f:
            before = f.read()
        self.web.get(self.path, query={"cmd": "pconf", "utoken": tok})
        puser = self.user_file("bob", "puser.dat")
        with open(puser, "rb") as f:
            porter_before = f.read()
        for fields in ({"cmd": "send", "message": "Other words", "spell_check": "1"},
                       {"wordi": "0", "spell_value": "mallory", "spell_set": "1"},
                       {"spell_value": "mallory", "spell_add": "1"},
                       {"spelledit": "mallory", "spell_save": "1"},
                       {"spell_done": "1"},
                       {"p_friends": "mallory@evil.test", "savepconf": "1"},
                       {"dfltpconf": "1"}):
            with self.subTest(fields=list(fields)[-1]):
                r = self.post(tok, fields, proof=False)
                self.assertEqual(r.status, 200)
                self.assertNotIn('id="spelltext"', r.text)
                with open(dat) as f:
                    self.assertEqual(f.read(), before)
                with open(puser, "rb") as f:
                    self.assertEqual(f.read(), porter_before)
                self.assertFalse(os.path.exists(self.user_file("bob", "words.usr")))

    def test_porter_settings_stored_and_shown(self):
        tok = self.login("alice")
        with open(os.path.join(self.site.workarea, "pdefault.dat"), "w") as f:
            f.write("check_mins 45\noffer Please introduce yourself.\n")
        page = self.web.get(self.path, query={"cmd": "pconf", "utoken": tok})
        self.assertIn('id="pconfform"', page.text)
        self.assertIn('value="45"', page.text)
        self.assertIn(">Please introduce yourself.\n</textarea>", page.text)
        r = self.post(tok, {"p_check_mins": "20", "p_report_days": "7", "p_hold_days": "3",
                            "p_friends": "bob@example.org\r\ncarol@example.org", "p_offer": "Hello <b>there</b>",
                            "savepconf": "1"})
        self.assertIn("Porter settings saved", r.text)
        with open(self.user_file("alice", "puser.dat"), "rb") as f:
            data = f.read()
        self.assertIn(b"smtp_address 127.0.0.1\r\n", data)
        self.assertIn(b"check_mins 20\r\n", data)
        self.assertIn(b"\r\n# List of Friends\r\nfriend bob@example.org\r\nfriend carol@example.org\r\n", data)
        page = self.web.get(self.path, query={"cmd": "pconf", "utoken": tok})
        self.assertIn("Hello &lt;b&gt;there&lt;/b&gt;", page.text)
        reset = self.web.get(self.path, query={"cmd": "dfltpconf", "utoken": tok})
        self.assertIn('value="45"', reset.text)
        self.assertNotIn("carol@example.org", reset.text)


class SpellToolTest(unittest.TestCase):
    """quillpad -spell beside a words.dat: one answer per word, each flushed at once."""

    def test_answers_word_by_word(self):
        binary = os.environ["QP_BIN"]
        words_dir = os.path.dirname(os.path.realpath(binary))
        self.assertTrue(os.path.exists(os.path.join(words_dir, "words.dat")), "the build made no words.dat")
        p = subprocess.Popen([binary, "-spell"], cwd=words_dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            answers = []
            for word in (b"the", b"teh", b"Spelling", b"speling"):
                p.stdin.write(word + b"\n")
                p.stdin.flush()
                # The answer is there before the next word is written.
                answers.append(p.stdout.readline())
            p.stdin.close()
            out = p.stdout.read()
            p.wait(timeout=10)
        finally:
            if p.poll() is None:
                p.kill()
            p.stdout.close()
        self.assertEqual(answers, [b"Enter word Right\n", b"Enter word Wrong\n", b"Enter word Right\n",
                                   b"Enter word Wrong\n"])
        self.assertEqual(p.returncode, 0)
        self.assertEqual(out, b"Enter word \n")


if __name__ == "__main__":
    unittest.main()
