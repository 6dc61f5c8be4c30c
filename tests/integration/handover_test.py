"""Hand-over between two installations that share a directory: the sending site writes a
one-time, private file and redirects to the receiving site's auto_login, which signs the user
in against Dovecot and removes the file; the same redirect fails a second time. Requests
without the session token in the request itself hand nothing over."""
import os
import unittest
import urllib.parse

from harness import Dovecot, Site


class HandoverTest(unittest.TestCase):
    @staticmethod
    def pass_files(d):
        return sorted(n for n in os.listdir(d) if n.startswith("pf_"))

    def test_hand_over_signs_in_once_on_the_other_site(self):
        with Dovecot(users={"alice": "alice pw"}) as pop, \
                Site(settings={"port": pop.port}, name="other") as b:
            shared = b.workarea
            with Site(settings={"port": pop.port, "auto_login": [
                    f"1 http://mail.test{b.script_name} {shared}",
                    f"2 $(server){b.script_name} {shared} ,lang=en"]}) as a:
                tok = a.sign_in("alice", "alice pw")
                send = {"cmd": "send_auto_login", "n": "1", "utoken": tok}

                hostile = [
                    ("token only in the cookie", dict(form={"cmd": "send_auto_login", "n": "1"})),
                    ("as a link without the token", dict(query="cmd=send_auto_login&n=1")),
                    ("no such entry", dict(form=dict(send, n="3"))),
                    ("outside the table", dict(form=dict(send, n="11"))),
                ]
                for what, kw in hostile:
                    with self.subTest(what):
                        r = a.run(cookies={"utok": tok}, **kw)
                        self.assertEqual(r.get_all("location"), [])
                        self.assertEqual(self.pass_files(shared), [])

                r = a.run(form=send, cookies={"utok": tok})
                (loc,) = r.get_all("location")
                url = urllib.parse.urlsplit(loc)
                self.assertEqual(f"{url.scheme}://{url.netloc}{url.path}", f"http://mail.test{b.script_name}")
                q = urllib.parse.parse_qs(url.query)
                self.assertEqual(q["cmd"], ["auto_login"])
                self.assertEqual(q["user"], ["alice"])
                self.assertRegex(q["pass_file"][0], r"^pf_[0-9a-f]{32}$")  # 128 random bits
                (name,) = self.pass_files(shared)
                self.assertEqual(name, q["pass_file"][0] + ".tmp")
                st = os.stat(os.path.join(shared, name))
                self.assertEqual(st.st_mode & 0o777, 0o600)
                with open(os.path.join(shared, name), "rb") as f:
                    self.assertNotIn(b"alice pw", f.read())

                got = b.run(query=url.query)
                self.assertTrue(any(c.startswith("utok=") for c in got.get_all("set-cookie")), got.text[-2000:])
                self.assertEqual(self.pass_files(shared), [])
                again = b.run(query=url.query)
                self.assertFalse(any(c.startswith("utok=") for c in again.get_all("set-cookie")))

                # "$(server)" stands for this site's own scheme and host.
                r = a.run(form=dict(send, n="2"), cookies={"utok": tok})
                (loc,) = r.get_all("location")
                self.assertTrue(loc.startswith(f"http://127.0.0.1{b.script_name}?cmd=auto_login,lang=en&user=alice"),
                                loc)
                for n in self.pass_files(shared):
                    os.remove(os.path.join(shared, n))

    def test_receiving_side_refuses_names_outside_its_directory(self):
        with Dovecot(users={"alice": "pw"}) as pop, Site(settings={"port": pop.port}) as b:
            outside = os.path.join(b.dir, "pf_0123456789abcdef0123456789abcdef.tmp")
            with open(outside, "w") as f:
                f.write("pw\n")
            for name in ("../pf_0123456789abcdef0123456789abcdef", "..%2Fpf_0123456789abcdef0123456789abcdef",
                         "pf_0123456789abcdef0123456789abcdef%00", "%2Fetc%2Fpasswd"):
                with self.subTest(name):
                    r = b.run(query=f"cmd=auto_login&user=alice&pass_file={name}")
                    self.assertFalse(any(c.startswith("utok=") for c in r.get_all("set-cookie")))
            self.assertTrue(os.path.exists(outside))


if __name__ == "__main__":
    unittest.main(verbosity=2)
