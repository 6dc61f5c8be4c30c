"""Real mail written by others, read through lighttpd after a fetch from Dovecot: every message
of the shared corpus opens (no crash, no hang), its source comes back by `raw`, and what the
message page and the part downloads give is compared with the reference decoders' output:
subjects, sender addresses, the SHA-256 of every part we number, and the text of plain bodies.
The agreement figures are printed; the test fails on a crash, a hang or a page that is not
a page, and when an agreement figure falls below the one this version reached.

The corpus is found through QP_CORPUS, beside the checkout (../shared/corpus) or in
/work/shared/corpus; without it the test is skipped."""
import email
import email.policy
import hashlib
import html
import json
import os
import re
import sys
import unittest

from harness import Stack

SRC = os.environ.get("QP_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
CANDIDATES = [os.environ.get("QP_CORPUS", ""), os.path.join(SRC, "..", "shared", "corpus"),
              os.path.join(SRC, "..", "..", "shared", "corpus"), "/work/shared/corpus"]
CORPUS = next((c for c in CANDIDATES if c and os.path.isfile(os.path.join(c, "messages.lst"))), None)
ROW = re.compile(r'<tr class="r[01]" id="m(\d+)">')
# Agreement this version reached, per kind of check (fractions); a change that
# reads real mail worse than this fails.
FLOOR = {"subject": 0.99, "from": 0.99, "parts": 0.95, "text": 0.92}


def squash(s):
    return " ".join((s or "").split())


def same_text(ours, ref):
    """Equal after squashing white space; where the reference could not read a byte (U+FFFD,
    raw 8-bit text without a charset), any one character of ours stands for it."""
    ours, ref = squash(ours), squash(ref)
    if "\ufffd" not in ref:
        return ours == ref
    # A run of them may be one character of ours (UTF-8 the reference read as ASCII).
    pattern = "".join(".{1,%d}" % len(run) if run[0] == "\ufffd" else re.escape(run)
                      for run in re.findall("\ufffd+|[^\ufffd]+", ref))
    return re.fullmatch(pattern, ours, re.S) is not None


def numbered_leaves(parts):
    """(our part number, oracle part) for every entity we give a number: the entities after the
    root in document order, leaving out the message inside a message/rfc822 part (it has no
    boundary line of its own)."""
    by_path = {p["path"]: p for p in parts}
    out, n = [], 0
    for p in parts:
        if p["path"] == "":
            continue
        parent = by_path.get(p["path"].rsplit(".", 1)[0] if "." in p["path"] else "")
        if parent is not None and parent["content_type"] in ("message/rfc822", "message/global"):
            continue
        n += 1
        if p["kind"] == "leaf" and p.get("sha256"):
            out.append((n, p))
    return out


@unittest.skipUnless(CORPUS, "the shared mail corpus is not here")
class CorpusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(CORPUS, "messages.lst")) as f:
            cls.files = [line.strip() for line in f if line.strip()]
        cls.expected = {}
        with open(os.path.join(CORPUS, "expected", "oracle-python.jsonl")) as f:
            for line in f:
                d = json.loads(line)
                cls.expected[d["file"]] = d["default"]
        cls.st = Stack(pop3={"users": {"alice": "alicepw"}}, smtp=False,
                       site={"settings": {"fetch_min": "0", "pop_timeout": 60}}).start()
        with open(os.path.join(cls.st.site.workarea, "default.dat"), "w") as f:
            f.write("max_download_msgs 2000\n")
        cls.web, cls.path = cls.st.web, cls.st.cgi_path
        form = cls.web.get(cls.path).text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = cls.web.post_form(cls.path, {"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        cls.tok = r.cookies()["utok"]
        cls.data = []
        for name in cls.files:
            with open(os.path.join(CORPUS, name), "rb") as f:
                cls.data.append(f.read())
        cls.st.pop3.add_messages("alice", cls.data)
        page = cls.get(cmd="checknew", timeout=600).text
        cls.ids = sorted(ROW.findall(page), key=int)

    @classmethod
    def tearDownClass(cls):
        cls.st.stop()

    @classmethod
    def get(cls, timeout=60, **q):
        return cls.web.get(cls.path, query=dict(q, utoken=cls.tok, fld="0"), timeout=timeout)

    def test_corpus_agrees_with_the_reference_decoders(self):
        self.assertEqual(len(self.ids), len(self.files), "every message was fetched")
        agree = {k: 0 for k in FLOOR}
        total = {k: 0 for k in FLOOR}
        misses = {k: [] for k in FLOOR}

        def count(kind, ok, what):
            total[kind] += 1
            agree[kind] += bool(ok)
            if not ok:
                misses[kind].append(what)

        for name, data, mid in zip(self.files, self.data, self.ids):
            exp = self.expected[name]
            raw = self.get(cmd="raw", item=mid)
            self.assertEqual(raw.status, 200, name)
            # Stored as fetched: the source comes back (line ends aside).
            self.assertIn(data.replace(b"\r\n", b"\n").strip()[:2000], raw.body.replace(b"\r\n", b"\n"), name)

            r = self.get(cmd="item", item=mid)
            self.assertEqual(r.status, 200, name)
            self.assertIn('id="body"', r.text, name)
            self.assertNotIn("<script", r.text.lower().split('id="body"', 1)[1], name)
            subject = re.search(r'<h1 id="subject">(.*?)</h1>', r.text, re.S)
            shown = html.unescape(subject.group(1)) if subject else None
            want = exp["headers"].get("subject")
            if isinstance(want, str):
                count("subject", shown is not None and same_text(shown, want), (name, shown, want))
            frm = exp["headers"].get("from")
            if isinstance(frm, list) and frm and frm[0].get("address"):
                got = re.search(r'<dd id="from">(.*?)</dd>', r.text, re.S)
                got = html.unescape(got.group(1)) if got else ""
                count("from", frm[0]["address"].lower() in got.lower(), (name, got, frm[0]["address"]))

            entities = list(email.message_from_bytes(data, policy=email.policy.compat32).walk())
            for number, part in numbered_leaves(exp["parts"]):
                d = self.get(cmd="item", item=mid, part=str(number))
                self.assertEqual(d.status, 200, (name, number))
                ok = hashlib.sha256(d.body).hexdigest() == part["sha256"]
                index = exp["parts"].index(part)
                if not ok and part["content_type"].startswith("text/") and index < len(entities):
                    # Stored text has LF line ends; the reference keeps the file's CR LF.
                    ref = entities[index].get_payload(decode=True) or b""
                    ok = ref.replace(b"\r\n", b"\n") == d.body.replace(b"\r\n", b"\n")
                count("parts", ok, (name, number, part["content_type"], part.get("filename")))

            self.check_text(name, data, r.text, count)

        report = ", ".join(f"{k} {agree[k]}/{total[k]}" for k in FLOOR)
        print(f"\ncorpus agreement: {report}", file=sys.stderr)
        for k in FLOOR:
            for m in misses[k][:40]:
                print(f"  {k} differs: {m}", file=sys.stderr)
        for k, floor in FLOOR.items():
            if total[k]:
                self.assertGreaterEqual(agree[k] / total[k], floor, f"{k}: {report}")

    def check_text(self, name, data, page, count):
        """A message that is one text/plain part: its text, converted to UTF-8, is what the page shows."""
        msg = email.message_from_bytes(data, policy=email.policy.default)
        if msg.is_multipart() or msg.get_content_type() != "text/plain":
            return
        # A text sent as a file is a link on the page; uuencoded files in it are links too.
        if msg.get_content_disposition() == "attachment" or re.search(rb"(?m)^begin [0-7]{3,4} ", data):
            return
        try:
            want = msg.get_content()
        except Exception:  # the reference cannot read it either
            return
        body = page.split('<div class="mbody" id="body">', 1)[1].split("</div>\n", 1)[0]
        body = html.unescape(re.sub(r"<[^>]+>", "", body))
        ok = same_text(body, want)
        at = next((i for i, (x, y) in enumerate(zip(squash(body), squash(want))) if x != y), 0)
        count("text", ok, (name, squash(body)[max(0, at - 30):at + 50], squash(want)[max(0, at - 30):at + 50]))


if __name__ == "__main__":
    unittest.main()
