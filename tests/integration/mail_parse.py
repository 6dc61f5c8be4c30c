"""Reading back what the SMTP server stored, with Python's email package (default policy):
every part must parse without defects. Each message is also read by the mail corpus's oracle
(/work/shared/corpus/oracle.py, or QP_ORACLE), when it is there: it must find no defects
either, and the same subject, addresses and attachments."""
import email
import email.policy
import hashlib
import json
import os
import subprocess
import sys
import tempfile

ORACLE = os.environ.get("QP_ORACLE", "/work/shared/corpus/oracle.py")


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def oracle(data):
    """The oracle's reading of a message (its default policy), or None without the oracle."""
    if not os.path.exists(ORACLE):
        return None
    with tempfile.NamedTemporaryFile(suffix=".eml") as f:
        f.write(data)
        f.flush()
        out = subprocess.run([sys.executable, ORACLE, "--policy", "default", f.name],
                             check=True, capture_output=True, timeout=120).stdout
    return json.loads(out)


def agree_with_oracle(msg, data):
    o = oracle(data)
    if o is None:
        return
    for part in o["parts"]:
        assert not part.get("defects"), ("oracle", part["path"], part["defects"])
    head = o["headers"]
    assert head["subject"] == (str(msg["subject"]) if msg["subject"] is not None else None), \
        (head["subject"], msg["subject"])
    for name in ("from", "to", "cc"):
        ours = [a.addr_spec for h in msg.get_all(name, []) for a in h.addresses]
        theirs = [a["address"] for a in head[name] or []]
        assert ours == theirs, (name, ours, theirs)
    files = [(p["filename"], p["sha256"]) for p in o["parts"] if p["disposition"] == "attachment"]
    assert files == [(n, hashlib.sha256(b).hexdigest()) for n, _, b in attachments(msg)], files


def parse(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    for part in msg.walk():
        assert not part.defects, (part.get_content_type(), part.defects)
    agree_with_oracle(msg, data)
    return msg


def attachments(msg):
    """(file name, content type, decoded bytes) of every attachment, in order."""
    return [(p.get_filename(), p.get_content_type(), p.get_payload(decode=True) or b"")
            for p in msg.walk() if p.get_content_disposition() == "attachment"]
