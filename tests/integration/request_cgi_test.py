"""The request entry of quillpad as a real web server runs it: lighttpd with mod_cgi
on loopback, a site with `log form query`, a GET and a multipart POST with a large
upload; plus the command-line switches and the answers to bad input."""
import os
import re
import subprocess
import unittest

from harness import Lighttpd, Site


class RequestUnderLighttpd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(settings={"log": "form query"})
        cls.web = Lighttpd(cgi_dir=cls.site.cgi_dir)
        cls.web.start()

    @classmethod
    def tearDownClass(cls):
        cls.web.stop()
        cls.site.cleanup()

    def setUp(self):
        open(self.site.log_file, "w").close()

    def test_get_reaches_the_program_with_decoded_query(self):
        r = self.web.get("/cgi-bin/quillpad?cmd=list&subject=caf%C3%A9+au+lait&pass=hunter2")
        self.assertEqual(r.status, 200)
        log = self.site.read_log()
        self.assertIn("query_log: 1 subject =  café au lait", log)
        self.assertIn("Query cmd = list", log)
        self.assertIn("query_log: 2 pass =  ****", log)
        self.assertNotIn("hunter2", log)

    def test_multipart_post_with_large_upload(self):
        data = bytes((i * 31 + i // 977) % 256 for i in range(5 * 1024 * 1024 + 1234))
        r = self.web.post_multipart("/cgi-bin/quillpad",
                                    fields={"cmd": "send", "subject": "Report\r\nline two",
                                            "pass": "s3cret"},
                                    files={"attach1": ("big.bin", data, "application/octet-stream")},
                                    timeout=120)
        self.assertEqual(r.status, 200)
        log = self.site.read_log()
        self.assertIn("Method is post, cmd=(send)", log)
        # (the log is read with universal newlines, so CR LF shows as LF)
        self.assertIn("Form field {subject} = {Report\nline two}", log)
        self.assertNotIn("s3cret", log)
        m = re.search(r"Form field \{attach1\} = \{([^}]+)\}", log)
        self.assertIsNotNone(m, log[-2000:])
        path = m.group(1)
        self.assertTrue(path.startswith(self.site.workarea), path)
        self.assertNotIn("/u_", path)  # spooled outside every user's directory
        # The request proved no session: the upload did not outlive it.
        self.assertIn(f"Removed upload {path}", log)
        self.assertFalse(os.path.exists(path))

    def test_overlong_query_takes_the_hacking_path(self):
        r = self.site.run(query="a" * 2049)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Hacking attempt", self.site.read_log())
        r = self.web.get("/cgi-bin/quillpad?" + "b" * 2049)
        self.assertIn("Hacking attempt", r.text)


class Switches(unittest.TestCase):
    def test_version_and_build(self):
        binary = os.environ.get("QP_BIN") or Site().binary
        out = subprocess.run([binary, "-version"], stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(out, b"Version: Quillpad v2.8a \n")
        out = subprocess.run([binary, "-build"], stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(out, b"Version: Quillpad v2.8a (build 10b)\n")

    def test_missing_settings_file(self):
        with Site() as site:
            os.remove(site.ini_path)
            r = site.run(query="cmd=list", cwd=site.dir, env={"SCRIPT_NAME": "/cgi-bin/qp_no_such_site"})
            self.assertEqual(r.returncode, 0)
            self.assertIn(b"E21: Unable to find ini file", r.raw)
            # the places looked in are logged, never shown to a visitor
            self.assertNotIn(b"E23: Also looked in", r.raw)
            self.assertNotIn(site.dir.encode(), r.raw)


if __name__ == "__main__":
    unittest.main(verbosity=2)
