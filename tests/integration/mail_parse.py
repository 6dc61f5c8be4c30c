"""Reading back what the SMTP server stored, with Python's email package (default policy):
every part must parse without defects."""
import email
import email.policy


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def parse(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    for part in msg.walk():
        assert not part.defects, (part.get_content_type(), part.defects)
    return msg


def attachments(msg):
    """(file name, content type, decoded bytes) of every attachment, in order."""
    return [(p.get_filename(), p.get_content_type(), p.get_payload(decode=True))
            for p in msg.walk() if p.get_content_disposition() == "attachment"]
