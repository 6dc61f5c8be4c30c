"""A site installed exactly as the README's "Installing it on a site" says, in a fresh
directory tree: every shell block of that section runs as written (paths moved under the
tree, the example servers replaced by a Dovecot on a non-standard port and an SMTP sink),
lighttpd runs as www-data with the README's configuration lines, and a user signs in.

What cannot run inside a test is left out and said so: the build (the program under test
is copied instead), and the commands that enable modules of the machine's own web server
(the README's "elsewhere" lines are what the test's lighttpd gets)."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import Dovecot, Lighttpd, SmtpSink

SOURCE = os.environ["QP_SOURCE_DIR"]
SKIP_COMMANDS = ("cmake ", "lighty-enable-mod", "service ", "a2enmod", "systemctl")


def readme_section():
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    start = text.index("## Installing it on a site")
    end = text.find("\n## ", start + 1)
    return text[start:end if end > 0 else len(text)]


def code_blocks(section):
    """(language, dedented text) of each fenced block."""
    out = []
    for m in re.finditer(r"^( *)```(\w*)\n(.*?)^\1```", section, re.M | re.S):
        indent = len(m.group(1))
        lines = [l[indent:] if l[:indent].strip() == "" else l for l in m.group(3).splitlines()]
        out.append((m.group(2), "\n".join(lines) + "\n"))
    return out


class SiteLighttpd(Lighttpd):
    """lighttpd with the README's own configuration lines instead of the harness's alias."""

    def __init__(self, readme_conf, **kw):
        super().__init__(**kw)
        self.readme_conf = readme_conf

    def _config(self, port):
        base = super()._config(port)
        # The README's lines load mod_alias and mod_cgi themselves.
        base = base.replace('server.modules = ("mod_alias", "mod_setenv", "mod_cgi", "mod_accesslog")',
                            'server.modules = ("mod_setenv", "mod_accesslog")')
        return base + self.readme_conf


class InstallTest(unittest.TestCase):
    def test_readme_installation_signs_in(self):
        root = tempfile.mkdtemp(prefix="qp-install.")
        os.chmod(root, 0o755)
        self.addCleanup(shutil.rmtree, root, True)
        # The checkout as step 1 leaves it: the source tree with the programs built.
        checkout = os.path.join(root, "checkout")
        os.makedirs(os.path.join(checkout, "build"))
        shutil.copytree(os.path.join(SOURCE, "templates"), os.path.join(checkout, "templates"))
        build = os.path.join(checkout, "build")
        shutil.copy(os.environ["QP_BIN"], os.path.join(build, "quillpad"))
        shutil.copy(os.environ["QP_WHERE_BIN"], os.path.join(build, "qpwhere"))
        words = os.path.join(os.environ["QP_BUILD_DIR"], "words.dat")
        if os.path.exists(words):
            shutil.copy(words, os.path.join(build, "words.dat"))
        else:
            open(os.path.join(build, "words.dat"), "w").close()

        with Dovecot(users={"alice": "alicepw"}) as pop, SmtpSink() as smtp:
            self.assertNotEqual(pop.port, 110)

            def moved(text):
                text = text.replace("mail.example.net:110", f"127.0.0.1:{pop.port}")
                text = text.replace("mail.example.net:25", f"127.0.0.1:{smtp.port}")
                text = text.replace("mail.example.net", "127.0.0.1")
                return re.sub(r"(?<![\w.])/(usr|etc|var)/", lambda m: f"{root}/{m.group(1)}/", text)

            blocks = code_blocks(readme_section())
            shells = [t for lang, t in blocks if lang == "sh"]
            confs = [t for lang, t in blocks if lang == "" and "server.modules" in t]
            self.assertGreaterEqual(len(shells), 6)
            self.assertEqual(len(confs), 1, "the README gives lighttpd's lines once")
            qpwhere_out = ""
            for block in shells:
                script = "\n".join(l for l in block.splitlines()
                                   if not l.lstrip().startswith(SKIP_COMMANDS) and " && service " not in l)
                script = moved(script)
                os.makedirs(f"{root}/usr/local/sbin", exist_ok=True)
                env = dict(os.environ, PATH=f"{root}/usr/local/sbin:" + os.environ.get("PATH", ""))
                for attempt in (1, 2):  # every step can be run twice
                    p = subprocess.run(["sh", "-ec", script], cwd=checkout, env=env,
                                       capture_output=True, text=True)
                    self.assertEqual(p.returncode, 0, f"{script}\n{p.stderr}")
                if "qpwhere -ini" in script:
                    qpwhere_out = p.stdout
            self.assertFalse(os.path.exists(f"{root}/usr/share/quillpad/templates/templates"))
            self.assertTrue(os.path.exists(f"{root}/usr/share/quillpad/templates/login.tpl"))

            # The program looks for its settings in the real /etc too, which a test may
            # not touch: the file the README wrote is linked beside the program, the
            # first place looked in.
            cgi = f"{root}/usr/lib/cgi-bin"
            os.symlink(f"{root}/etc/mail/mail.ini", f"{cgi}/mail.ini")
            for d in (f"{root}/usr", f"{root}/usr/lib", cgi, f"{root}/etc", f"{root}/etc/mail"):
                os.chmod(d, 0o755)

            with SiteLighttpd(moved(confs[0]), user="www-data") as web:
                form = web.get("/cgi-bin/mail")
                self.assertEqual(form.status, 200, form.text)
                tcode = re.search(r'name="tcode" value="(\d+)"', form.text).group(1)
                wrong = web.post_form("/cgi-bin/mail", {"cmd": "login", "user": "alice", "pass": "nope",
                                                        "tcode": tcode})
                self.assertNotIn('id="loggedin"', wrong.text)
                log_path = f"{root}/var/log/quillpad/mail.log"
                with open(log_path) as f:
                    log = f.read()
                self.assertIn("alice", log, "a refused sign-in is logged without debug")
                self.assertNotIn("nope", log)
                time.sleep(1.05)  # a fresh login form: its time code counts seconds
                form = web.get("/cgi-bin/mail")
                tcode = re.search(r'name="tcode" value="(\d+)"', form.text).group(1)
                r = web.post_form("/cgi-bin/mail", {"cmd": "login", "user": "alice", "pass": "alicepw",
                                                    "tcode": tcode})
                self.assertEqual(r.status, 200, r.text)
                self.assertRegex(r.text, r'id="reply">alice@example\.net<', "reply address from domain")
            dirs = [d for d, _, files in os.walk(f"{root}/var/lib/quillpad") if "user.dat" in files]
            self.assertEqual(len(dirs), 1, dirs)
            self.assertNotIn(str(pop.port), dirs[0], "the port is no part of the directory")
            self.assertEqual(qpwhere_out.strip(), dirs[0])
            with open(os.path.join(dirs[0], "user.dat")) as f:
                data = f.read()
            self.assertIn("\npage_size 25\n", data)
            self.assertIn("\nwml_page_size 10\n", data)


if __name__ == "__main__":
    unittest.main()
