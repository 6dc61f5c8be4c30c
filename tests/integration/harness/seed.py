"""Test mail: generated messages of every common shape, and a Maildir writer for Dovecot.

make_messages(n, kind="mixed") gives message k the subject "Test message k" (the encoded
variants keep that text and add non-ASCII words), a fixed Date one minute after message
k-1 and Message-ID <seed.k@example.test>, so output is the same on every run. "mixed"
cycles through MIXED_VARIANTS; "plain" repeats the first. Writing 1,000 messages takes
well under two seconds.
"""
import email.policy
import email.utils
import os
from email.header import Header
from email.message import EmailMessage

BASE_TS = 1700000000
POLICY = email.policy.default.clone(linesep="\n", max_line_length=78)
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua").split()
MIXED_VARIANTS = ("plain", "dots", "alternative", "attachment", "utf8_qp", "latin1",
                  "iso2022jp", "base64_text")


def filler(size, prefix):
    out, line, i = [], prefix, 0
    total = 0
    while total < size:
        w = WORDS[i % len(WORDS)]
        line = f"{line} {w}" if line else w
        i += 1
        if len(line) > 66:
            out.append(line)
            total += len(line) + 1
            line = ""
    out.append(line)
    return "\n".join(out) + "\n"


def make_message(k, variant="plain", size=300):
    """Message number k as bytes with LF line ends."""
    m = EmailMessage(policy=POLICY)
    m["From"] = f"Sender {k} <sender{k}@example.test>"
    m["To"] = "Test User <user@example.test>"
    m["Date"] = email.utils.formatdate(BASE_TS + 60 * k, usegmt=True)
    m["Message-ID"] = f"<seed.{k}@example.test>"
    subject = f"Test message {k}"
    raw_subject = None  # an encoded-word subject in a charset the email package would redo
    body = filler(size, f"Body of message {k}.")
    if variant == "plain":
        m["Subject"] = subject
        m.set_content(body)
    elif variant == "dots":  # lines starting with "." exercise dot-stuffing
        m["Subject"] = subject
        m.set_content(".leading dot\n..two dots\n.\nafter a lone dot\n" + body)
    elif variant == "alternative":
        m["Subject"] = subject
        m.set_content(body)
        m.add_alternative(f"<html><body><p><b>Message {k}</b></p><p>{body}</p></body></html>\n",
                          subtype="html")
    elif variant == "attachment":
        m["Subject"] = subject
        m.set_content(body)
        blob = bytes(range(256)) * max(1, size // 256)
        m.add_attachment(blob, maintype="application", subtype="octet-stream",
                         filename=f"data-{k}.bin")
        m.add_attachment("name,value\nalpha,1\nbeta,2\n", subtype="csv", filename=f"table-{k}.csv")
    elif variant == "utf8_qp":  # RFC 2047 UTF-8 subject, quoted-printable UTF-8 body
        m["Subject"] = f"{subject} \u00e9t\u00e9 \u2713"
        m.set_content("Gr\u00fc\u00dfe, caf\u00e9 \u2014 " + body, cte="quoted-printable")
    elif variant == "latin1":  # ISO-8859-1 subject (Q encoding) and 8bit body
        m["Subject"] = subject
        raw_subject = Header(f"{subject} \u00e0 bient\u00f4t", "iso-8859-1").encode()
        m.set_content(("Ol\u00e1, se\u00f1or \u00e7a va\n" + body).encode("iso-8859-1"),
                      maintype="text", subtype="plain", cte="8bit",
                      params={"charset": "iso-8859-1"})
    elif variant == "iso2022jp":  # Japanese subject and body in ISO-2022-JP (7bit)
        m["Subject"] = subject
        raw_subject = Header(f"{subject} \u3053\u3093\u306b\u3061\u306f", "iso-2022-jp").encode()
        m.set_content(("\u65e5\u672c\u8a9e\u306e\u672c\u6587\n" + body).encode("iso-2022-jp"),
                      maintype="text", subtype="plain", cte="7bit",
                      params={"charset": "iso-2022-jp"})
    elif variant == "base64_text":  # base64 text body, windows-1252 charset
        m["Subject"] = subject
        m.set_content(("\u201cquoted\u201d \u20ac5\n" + body).encode("windows-1252"),
                      maintype="text", subtype="plain", cte="base64",
                      params={"charset": "windows-1252"})
    else:
        raise ValueError(f"unknown variant {variant}")
    if m.is_multipart():
        m.set_boundary(f"=_qp_part_{k}")  # fixed, so the bytes are the same on every run
    data = m.as_bytes(policy=POLICY)
    if raw_subject:
        data = data.replace(f"Subject: {subject}\n".encode(), f"Subject: {raw_subject}\n".encode(), 1)
    return data


def make_messages(count, kind="mixed", size=300, first=1):
    """Messages first .. first+count-1; kind "mixed", "plain" or one variant name."""
    out = []
    for k in range(first, first + count):
        if kind == "mixed":
            variant = MIXED_VARIANTS[(k - 1) % len(MIXED_VARIANTS)]
        else:
            variant = kind
        out.append(make_message(k, variant, size))
    return out


class Maildir:
    """A Maildir written directly (safe while Dovecot runs); files get the mailbox owner."""

    def __init__(self, path, uid=-1, gid=-1):
        self.path, self.uid, self.gid = path, uid, gid

    def create(self):
        for sub in ("", "cur", "new", "tmp"):
            p = os.path.join(self.path, sub)
            os.makedirs(p, exist_ok=True)
            if self.uid >= 0:
                os.chown(p, self.uid, self.gid)
        parent = os.path.dirname(self.path)
        if self.uid >= 0:
            os.chown(parent, self.uid, self.gid)
        return self

    def files(self):
        out = []
        for sub in ("cur", "new"):
            d = os.path.join(self.path, sub)
            if os.path.isdir(d):
                out += [os.path.join(d, f) for f in os.listdir(d)]
        return sorted(out, key=os.path.basename)

    def count(self):
        return len(self.files())

    def clear(self):
        for f in self.files():
            os.unlink(f)

    def add(self, blobs):
        """Append messages; POP3 numbers follow this order. Returns the new total."""
        self.create()
        # Numbers go on from the highest name (not the count: after POP3
        # deletions a count would give a new message an existing one's name).
        n = self.count()
        for path in self.files():
            head = os.path.basename(path).split(".", 2)
            if len(head) > 1 and head[1][:1] == "M" and head[1][1:7].isdigit():
                n = max(n, int(head[1][1:7]))
        pid = os.getpid()
        for data in blobs:
            n += 1
            data = data.replace(b"\r\n", b"\n")
            ts = BASE_TS + n  # Dovecot numbers new mail in file-name order
            name = f"{ts}.M{n:06d}P{pid}.qp,S={len(data)}"
            tmp = os.path.join(self.path, "tmp", name)
            with open(tmp, "wb") as f:
                f.write(data)
            if self.uid >= 0:
                os.chown(tmp, self.uid, self.gid)
            os.utime(tmp, (ts, ts))
            os.rename(tmp, os.path.join(self.path, "new", name))
        return n
