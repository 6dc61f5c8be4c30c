#!/usr/bin/python3
"""The harness itself: each peer starts, does one real exchange, and leaves nothing behind."""
import json
import os
import poplib
import shutil
import smtplib
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Dovecot, FakePop3, FakeSmtp, Lighttpd, ScriptedServer, Site, SmtpSink,  # noqa: E402
                     make_messages)
from harness.site import SanitizerReport  # noqa: E402
from harness.util import SYS_PY  # noqa: E402


def group_alive(pid):
    try:
        os.killpg(pid, 0)
        return True
    except ProcessLookupError:
        return False


class DovecotTest(unittest.TestCase):
    def test_login_stat_retr_and_wrong_password(self):
        with Dovecot(users={"alice": "alicepw"}) as pop:
            self.assertEqual(pop.seed("alice", 8, kind="mixed"), 8)
            c = poplib.POP3("127.0.0.1", pop.port, timeout=10)
            c.user("alice")
            c.pass_("alicepw")
            count, _ = c.stat()
            self.assertEqual(count, 8)
            # messages come back in seeding order, with stable UIDLs
            self.assertIn(b"Subject: Test message 1", b"\n".join(c.retr(1)[1]))
            uidls = [l.split()[1] for l in c.uidl()[1]]
            self.assertEqual(len(set(uidls)), 8)
            c.quit()
            bad = poplib.POP3("127.0.0.1", pop.port, timeout=10)
            bad.user("alice")
            with self.assertRaises(poplib.error_proto):
                bad.pass_("wrong")
            bad.close()
            pid, state = pop.proc.pid, pop.dir
        self.assertFalse(group_alive(pid), "dovecot processes left behind")
        self.assertFalse(os.path.exists(state), "temp state dir left behind")

    def test_thousand_messages_keep_seeding_order(self):
        with Dovecot(users={"carol": "pw"}) as pop:
            pop.seed("carol", 1000, kind="mixed")
            c = poplib.POP3("127.0.0.1", pop.port, timeout=30)
            c.user("carol")
            c.pass_("pw")
            self.assertEqual(c.stat()[0], 1000)
            for n in (1, 500, 1000):
                head = b"\n".join(c.top(n, 0)[1])
                self.assertIn(f"Message-ID: <seed.{n}@example.test>".encode(), head)
            c.quit()

    def test_restart_keeps_port_and_mail(self):
        with Dovecot(users={"bob": "bobpw"}) as pop:
            pop.seed("bob", 3)
            port = pop.port
            pop.stop(remove=False)
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", port), timeout=2).close()
            pop.restart()
            self.assertEqual(pop.port, port)
            c = poplib.POP3("127.0.0.1", port, timeout=10)
            c.user("bob")
            c.pass_("bobpw")
            self.assertEqual(c.stat()[0], 3)
            c.quit()


class SmtpSinkTest(unittest.TestCase):
    def test_send_is_stored_with_envelope(self):
        msg = b"From: a@example.test\r\nSubject: hi\r\n\r\n.dotted line\r\nbody\r\n"
        with SmtpSink(auth={"alice": "pw"}, auth_required=True) as smtp:
            with smtplib.SMTP("127.0.0.1", smtp.port, timeout=10) as c:
                c.ehlo("client.test")
                with self.assertRaises(smtplib.SMTPSenderRefused):
                    c.sendmail("a@example.test", ["b@example.test"], msg)
                c.login("alice", "pw")
                c.sendmail("a@example.test", ["b@example.test", "c@example.test"], msg)
            got = smtp.wait_messages(1)
            self.assertEqual(len(got), 1)
            self.assertEqual(got[0]["data"], msg)
            self.assertEqual(got[0]["rcpt_tos"], ["b@example.test", "c@example.test"])
            self.assertEqual(got[0]["auth_user"], "alice")
            pid = smtp.proc.pid
        self.assertFalse(group_alive(pid))


CGI_SCRIPT = """#!/bin/sh
printf 'Content-Type: text/plain\\r\\n\\r\\n'
echo "script=$SCRIPT_NAME path=$PATH_INFO query=$QUERY_STRING extra=$QP_EXTRA"
echo "len=$CONTENT_LENGTH"
cat
"""


class LighttpdTest(unittest.TestCase):
    def test_cgi_env_post_body_and_static_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            cgi = os.path.join(tmp, "cgi")
            docs = os.path.join(tmp, "docs")
            os.makedirs(cgi)
            os.makedirs(docs)
            script = os.path.join(cgi, "echo")
            with open(script, "w") as f:
                f.write(CGI_SCRIPT)
            os.chmod(script, 0o755)
            with open(os.path.join(docs, "index.html"), "w") as f:
                f.write("<p>static</p>")
            with Lighttpd(cgi_dir=cgi, docroot=docs, env={"QP_EXTRA": "yes"}) as web:
                r = web.get("/cgi-bin/echo/a%2Fb?x=1")
                self.assertEqual(r.status, 200)
                self.assertIn("script=/cgi-bin/echo path=/a/b query=x=1 extra=yes", r.text)
                r = web.post_multipart("/cgi-bin/echo", fields={"f": "v"},
                                       files={"up": ("a.bin", b"\0\1" * 1000)})
                self.assertIn('name="up"; filename="a.bin"', r.text)
                self.assertIn(b"\0\1" * 1000, r.body)
                self.assertEqual(web.get("/").text, "<p>static</p>")
                self.assertEqual(web.get("/missing.html").status, 404)
                pid = web.proc.pid
            self.assertFalse(group_alive(pid))


class SiteTest(unittest.TestCase):
    def test_settings_file_and_program_beside_it(self):
        fake_bin = os.path.join(tempfile.mkdtemp(), "prog")
        with open(fake_bin, "w") as f:
            f.write('#!/bin/sh\nprintf "Content-type: text/plain\\n\\n%s %s" "$0" "$QUERY_STRING"\n')
        os.chmod(fake_bin, 0o755)
        with Site(binary=fake_bin, settings={"port": 1234, "body_add": ["one", "two"]}) as site:
            with open(site.ini_path) as f:
                ini = f.read()
            self.assertIn(f"workarea {site.workarea}\n", ini)
            self.assertIn("port 1234\n", ini)
            self.assertIn("body_add one\nbody_add two\n", ini)
            r = site.run(query="cmd=x")
            self.assertEqual(r.headers["content-type"], "text/plain")
            self.assertEqual(r.text, f"{site.program} cmd=x")
        self.assertFalse(os.path.exists(site.dir))
        os.unlink(fake_bin)

    def test_a_sanitizer_report_fails_the_run(self):
        # A sanitizer build that finds a fault may still print a page and exit 0 or 1: the
        # report on stderr is what makes the test fail.
        fake_bin = os.path.join(tempfile.mkdtemp(), "prog")
        with open(fake_bin, "w") as f:
            f.write('#!/bin/sh\nprintf "Content-type: text/plain\\n\\nok"\n'
                    '[ -n "$QUERY_STRING" ] && echo "x.cpp:3:5: runtime error: $QUERY_STRING" >&2\n'
                    'exit 0\n')
        os.chmod(fake_bin, 0o755)
        with Site(binary=fake_bin) as site:
            self.assertEqual(site.run().text, "ok")
            with self.assertRaises(SanitizerReport):
                site.run(query="signed integer overflow")
        os.unlink(fake_bin)

    def test_real_program_runs(self):
        with Site() as site:
            r = subprocess.run([site.program, "-version"], stdout=subprocess.PIPE, timeout=30)
            self.assertEqual(r.returncode, 0)
            self.assertTrue(r.stdout.startswith(b"Version: Quillpad"), r.stdout)


class FakeServerTest(unittest.TestCase):
    def test_pop3_duplicate_uidls_and_deletion(self):
        msgs = make_messages(3, kind="plain")
        with FakePop3(messages=msgs, uidls=["a", "a", "b"]) as fake:
            c = poplib.POP3("127.0.0.1", fake.port, timeout=5)
            c.user("alice")
            c.pass_("alicepw")
            self.assertEqual([l.split()[1] for l in c.uidl()[1]], [b"a", b"a", b"b"])
            self.assertIn(b"Subject: Test message 2", b"\n".join(c.retr(2)[1]))
            c.dele(1)
            c.quit()
            self.assertEqual(fake.uidls, ["a", "b"])
            self.assertEqual(fake.client_lines(1)[:2], ["USER alice", "PASS alicepw"])

    def test_pop3_faults(self):
        with FakePop3(busy=1) as fake:
            c = poplib.POP3("127.0.0.1", fake.port, timeout=5)
            c.user("alice")
            with self.assertRaisesRegex(poplib.error_proto, "try again"):
                c.pass_("alicepw")
            c.close()
        with FakePop3(uidl=False, messages=make_messages(1)) as fake:
            c = poplib.POP3("127.0.0.1", fake.port, timeout=5)
            c.user("alice")
            c.pass_("alicepw")
            with self.assertRaises(poplib.error_proto):
                c.uidl()
            self.assertIn(b"Message-ID: <seed.1@example.test>", b"\n".join(c.top(1, 0)[1]))
            c.close()
        for kw in ({"no_greeting": True}, {"hang_on": "STAT"}):
            with FakePop3(**kw) as fake:
                s = socket.create_connection(("127.0.0.1", fake.port), timeout=5)
                s.settimeout(0.3)
                if "hang_on" in kw:
                    self.assertTrue(s.recv(100).startswith(b"+OK"))
                    s.sendall(b"USER alice\r\nPASS alicepw\r\n")
                    s.recv(100)
                    s.sendall(b"STAT\r\n")
                    while True:  # replies to USER/PASS, then nothing
                        try:
                            self.assertNotIn(b"+OK 0", s.recv(100))
                        except socket.timeout:
                            break
                else:
                    with self.assertRaises(socket.timeout):
                        s.recv(100)
                s.close()

    def test_smtp_reply_override_and_auth(self):
        with FakeSmtp(users={"u": "p"}, replies={"RCPT": "550 5.1.1 no such user"}) as fake:
            with smtplib.SMTP("127.0.0.1", fake.port, timeout=5) as c:
                c.login("u", "p")
                with self.assertRaises(smtplib.SMTPRecipientsRefused):
                    c.sendmail("a@x.test", ["b@x.test"], b"Subject: x\r\n\r\nhi\r\n")
        with FakeSmtp() as fake:
            with smtplib.SMTP("127.0.0.1", fake.port, timeout=5) as c:
                c.sendmail("a@x.test", ["b@x.test"], b"Subject: x\r\n\r\n.dot\r\n")
            self.assertEqual(fake.messages[0]["data"], b"Subject: x\r\n\r\n.dot\r\n")

    def test_scripted_server(self):
        script = [("send", "+OK hello"), ("expect", "USER "), ("send", "-ERR go away"), ("close",)]
        with ScriptedServer(script) as fake:
            s = socket.create_connection(("127.0.0.1", fake.port), timeout=5)
            f = s.makefile("rwb")
            self.assertEqual(f.readline(), b"+OK hello\r\n")
            f.write(b"USER x\r\n")
            f.flush()
            self.assertEqual(f.readline(), b"-ERR go away\r\n")
            self.assertEqual(f.readline(), b"")
            s.close()
            self.assertEqual(fake.mismatches, [])

    def test_command_line_fake(self):
        here = os.path.dirname(os.path.abspath(__file__))
        p = subprocess.Popen([SYS_PY, "-m", "harness.cli", "fake", "pop3", json.dumps({"seed": 2})],
                             cwd=here, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            port = int(p.stdout.readline().decode().split("=")[1])
            c = poplib.POP3("127.0.0.1", port, timeout=5)
            c.user("alice")
            c.pass_("alicepw")
            self.assertEqual(c.stat()[0], 2)
            c.quit()
        finally:
            p.stdin.close()
            self.assertEqual(p.wait(timeout=10), 0)
            p.stdout.close()


KILLED_PARENT = """
import os, sys, time
sys.path.insert(0, sys.argv[1])
from harness import Dovecot, Lighttpd, SmtpSink
peers = [Dovecot().start(), SmtpSink().start(), Lighttpd().start()]
print(" ".join(str(p.proc.pid) for p in peers), flush=True)
print(" ".join(p.dir for p in peers), flush=True)
time.sleep(60)
"""


class CleanupTest(unittest.TestCase):
    def test_servers_die_with_a_killed_test_process(self):
        here = os.path.dirname(os.path.abspath(__file__))
        p = subprocess.Popen([SYS_PY, "-c", KILLED_PARENT, here], stdout=subprocess.PIPE)
        pids = [int(x) for x in p.stdout.readline().split()]
        dirs = p.stdout.readline().decode().split()
        p.stdout.close()
        self.addCleanup(lambda: [shutil.rmtree(d, ignore_errors=True) for d in dirs])
        self.assertEqual(len(pids), 3)
        p.kill()
        p.wait()
        left = pids
        for _ in range(200):  # bounded: at most about 10 s
            left = [pid for pid in left if group_alive(pid)]
            if not left:
                break
            time.sleep(0.05)
        for pid in left:  # do not leak them even when the check fails
            os.killpg(pid, 9)
        self.assertEqual(left, [], "servers outlived their killed parent")


class StackCliTest(unittest.TestCase):
    def test_stack_lives_as_long_as_the_pipe(self):
        here = os.path.dirname(os.path.abspath(__file__))
        setup = {"pop3": {"users": {"demo": "demo"}, "seed": {"demo": 2}},
                "web": {"static": {"hello.txt": "hi"}}}
        p = subprocess.Popen([SYS_PY, "-m", "harness.cli", json.dumps(setup)], cwd=here,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            info = json.loads(p.stdout.readline())
            self.assertNotIn("error", info)
            import urllib.request
            self.assertEqual(urllib.request.urlopen(info["base_url"] + "/hello.txt", timeout=10).read(), b"hi")
            with open(info["ini"]) as f:
                ini = f.read()
            self.assertIn(f"port {info['pop3_port']}\n", ini)
            self.assertIn(f"smtp_port {info['smtp_port']}\n", ini)
        finally:
            p.stdin.close()
            self.assertEqual(p.wait(timeout=20), 0)
            p.stdout.close()
        for port in (info["pop3_port"], info["smtp_port"]):
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", port), timeout=2).close()
        self.assertFalse(os.path.exists(info["dir"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
