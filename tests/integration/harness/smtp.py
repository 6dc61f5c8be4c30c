"""An SMTP server that stores what it receives (aiosmtpd on Debian's python3).

    with SmtpSink(auth={"alice": "pw"}) as smtp:
        ... quillpad with smtphost 127.0.0.1, smtp_port smtp.port ...
        msg = smtp.wait_messages(1)[0]      # {"data": bytes, "mail_from": ..., "rcpt_tos": [...]}

Options: auth (AUTH LOGIN/PLAIN without TLS), auth_required (MAIL before AUTH gets 530),
reject_rcpt / reject_from (regexes answered with 550), data_reply (replaces the 250 after
DATA; nothing is stored), size_limit.
"""
import json
import os
import time

from .util import SYS_PY, HERE, Peer, PeerError, launch, start_with_port_retry


class SmtpSink(Peer):
    kind = "smtp"

    def __init__(self, auth=None, auth_required=False, reject_rcpt=None, reject_from=None,
                 data_reply=None, size_limit=None, port=0, dir=None, persistent=False,
                 keep_dir=None, tls=None, tls_mode="starttls"):
        """tls: a tls_ca.ServerCert; tls_mode "starttls" (MAIL only after STARTTLS) or "tls"."""
        super().__init__(dir, persistent, keep_dir)
        self.auth = dict(auth or {})
        self.options = []
        if self.auth:
            if any(" " in u + p or ":" in u for u, p in self.auth.items()):
                raise PeerError("SMTP user names may not hold ':' or blanks, passwords no blanks")
            self.options += ["--auth", " ".join(f"{u}:{p}" for u, p in self.auth.items())]
        if auth_required:
            self.options.append("--auth-required")
        for flag, value in (("--reject-rcpt", reject_rcpt), ("--reject-from", reject_from),
                            ("--data-reply", data_reply), ("--size-limit", size_limit)):
            if value is not None:
                self.options += [flag, str(value)]
        if tls:
            self.options += ["--tls-cert", tls.cert_file, "--tls-key", tls.key_file, "--tls-mode", tls_mode]
        self.port = port
        self._want_port = port

    @property
    def msgs_dir(self):
        return os.path.join(self.dir, "msgs")

    def _start(self):
        os.makedirs(self.msgs_dir, exist_ok=True)

        def once(port):
            cmd = [SYS_PY, os.path.join(HERE, "smtp_sink_server.py"), "--port", str(port),
                   "--dir", self.dir] + self.options
            proc = launch(cmd, os.path.join(self.dir, "smtp.log"), persistent=self.persistent)
            return proc, lambda: self.read_log("smtp.log")

        return start_with_port_retry(self, self._want_port, once, "smtp sink")

    def messages(self):
        """Every stored message in arrival order: the envelope fields plus "data" (bytes)."""
        out = []
        if not self.dir or not os.path.isdir(self.msgs_dir):
            return out
        for name in sorted(os.listdir(self.msgs_dir)):
            if not name.endswith(".eml"):
                continue
            base = os.path.join(self.msgs_dir, name[:-4])
            with open(base + ".json") as f:
                meta = json.load(f)
            with open(base + ".eml", "rb") as f:
                meta["data"] = f.read()
            meta["path"] = base + ".eml"
            out.append(meta)
        return out

    def wait_messages(self, count, timeout=10.0):
        """The stored messages once at least `count` have arrived (waits up to timeout s)."""
        end = time.monotonic() + timeout
        while True:
            msgs = self.messages()
            if len(msgs) >= count or time.monotonic() > end:
                return msgs
            time.sleep(0.05)

    def clear(self):
        for name in os.listdir(self.msgs_dir):
            os.unlink(os.path.join(self.msgs_dir, name))
