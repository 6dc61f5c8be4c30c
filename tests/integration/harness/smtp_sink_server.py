#!/usr/bin/python3
"""SMTP server for tests (Debian python3-aiosmtpd): accepts mail and stores it for inspection.
Started by harness.smtp.SmtpSink; runs on /usr/bin/python3.

  smtp_sink_server.py --port N --dir DIR [--auth "alice:pw bob:pw"] [--auth-required]
               [--reject-rcpt REGEX] [--reject-from REGEX] [--data-reply "451 4.3.0 later"]

Each accepted message becomes DIR/msgs/NNNNNN.eml (the DATA payload, dot-unstuffed, bytes as
sent, CRLF line ends) plus DIR/msgs/NNNNNN.json:
  {"mail_from", "rcpt_tos", "mail_options", "rcpt_options", "ehlo", "auth_user",
   "peer", "size", "received"}
EHLO advertises 8BITMIME, SMTPUTF8, SIZE and (with --auth) AUTH LOGIN PLAIN without TLS.
--tls-cert/--tls-key with --tls-mode starttls offer STARTTLS and refuse MAIL before it; with
--tls-mode tls the server speaks TLS from the first byte (port 465 style). "tls" in the
.json says whether the message came under TLS.
AUTH is accepted for listed users only; --auth-required rejects MAIL before AUTH (530).
--reject-rcpt/--reject-from answer 550 to matching addresses; --data-reply replaces the
250 after DATA (nothing is stored then). Runs until SIGTERM/SIGINT.
"""
import argparse, asyncio, json, os, re, signal, ssl, time, warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

warnings.filterwarnings("ignore", category=DeprecationWarning)  # aiosmtpd 1.4 login_data notice


class ConventionalSMTP(SMTP):
    # aiosmtpd's defaults are "User Name\0"/"Password\0"; most servers send these:
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"


class Store:
    def __init__(self, a):
        self.a = a
        self.dir = os.path.join(a.dir, "msgs")
        os.makedirs(self.dir, exist_ok=True)
        self.n = len([f for f in os.listdir(self.dir) if f.endswith(".eml")])
        self.users = dict(u.split(":", 1) for u in a.auth.split()) if a.auth else {}

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            user = auth_data.login.decode("utf-8", "replace")
            pw = auth_data.password.decode("utf-8", "replace")
            if self.users.get(user) == pw:
                return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.a.reject_from and re.search(self.a.reject_from, address):
            return "550 5.7.1 sender rejected by test peer"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 2.1.0 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.a.reject_rcpt and re.search(self.a.reject_rcpt, address):
            return "550 5.1.1 recipient rejected by test peer"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.a.data_reply:
            return self.a.data_reply
        self.n += 1
        base = os.path.join(self.dir, f"{self.n:06d}")
        data = envelope.original_content
        with open(base + ".eml.tmp", "wb") as f:
            f.write(data)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "rcpt_options": envelope.rcpt_options,
            "ehlo": session.host_name,
            "auth_user": session.auth_data if session.authenticated else None,
            "peer": list(session.peer) if session.peer else None,
            "size": len(data),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "received": time.time(),
        }
        with open(base + ".json", "w") as f:
            json.dump(meta, f, indent=1)
        os.rename(base + ".eml.tmp", base + ".eml")  # .eml appears last: its presence = complete
        return f"250 2.0.0 OK queued as {self.n:06d}"


async def main(a):
    store = Store(a)
    loop = asyncio.get_running_loop()
    kw = dict(hostname="qp-smtp.test", ident="qp test smtp sink", enable_SMTPUTF8=True,
              data_size_limit=a.size_limit, decode_data=False)
    if store.users:
        kw.update(authenticator=store.authenticate, auth_require_tls=False,
                  auth_required=a.auth_required)
    ssl_ctx = None
    if a.tls_cert:
        ssl_ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ssl_ctx.load_cert_chain(a.tls_cert, a.tls_key)
    if ssl_ctx and a.tls_mode == "starttls":
        # MAIL before STARTTLS is refused: what arrives came under TLS.
        kw.update(tls_context=ssl_ctx, require_starttls=True)
    server = await loop.create_server(lambda: ConventionalSMTP(store, **kw), "127.0.0.1", a.port,
                                      ssl=ssl_ctx if a.tls_mode == "tls" else None)
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set_result, None)
    await stop
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--auth", default="", help='"user:pass user2:pass2" enables AUTH LOGIN/PLAIN')
    ap.add_argument("--auth-required", action="store_true")
    ap.add_argument("--reject-rcpt")
    ap.add_argument("--reject-from")
    ap.add_argument("--data-reply", help='e.g. "554 5.7.1 rejected" (message is not stored)')
    ap.add_argument("--size-limit", type=int, default=33554432)
    ap.add_argument("--tls-cert", help="PEM certificate: with --tls-key, STARTTLS or TLS from the first byte")
    ap.add_argument("--tls-key")
    ap.add_argument("--tls-mode", choices=("starttls", "tls"), default="starttls")
    asyncio.run(main(ap.parse_args()))
