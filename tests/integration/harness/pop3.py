"""Dovecot's POP3 server (Debian dovecot-pop3d) on a free loopback port, all state in one dir.

    with Dovecot(users={"alice": "alicepw"}) as pop:
        pop.seed("alice", 1000, kind="mixed")
        ... quillpad with pophost 127.0.0.1, port pop.port ...

Passwords live in a passwd-file, mailboxes are Maildirs owned by Debian's `mail` user
(Dovecot refuses to access mail as uid 0). Settings that make tests quick and repeatable:
no delay after a wrong password, no per-address login penalty, reused login and pop3
processes, stable UIDLs (%08Xu%08Xv).
"""
import os
import pwd

from .seed import Maildir, make_messages
from .util import Peer, PeerError, free_port, launch, start_with_port_retry, wait_port

DOVECOT = "/usr/sbin/dovecot"


class Dovecot(Peer):
    kind = "pop3"

    def __init__(self, users=None, port=0, dir=None, fork_per_login=False, persistent=False,
                 keep_dir=None, tls=None):
        """tls: a tls_ca.ServerCert: STLS on `port`, and POP3 over TLS on `tls_port`."""
        super().__init__(dir, persistent, keep_dir)
        self.tls = tls
        self.tls_port = 0
        self.users = dict(users or {"alice": "alicepw", "bob": "bobpw"})
        self.port = port
        self._want_port = port
        self.fork_per_login = fork_per_login
        ent = pwd.getpwnam("mail")
        self.mail_uid, self.mail_gid = ent.pw_uid, ent.pw_gid

    # -- paths ---------------------------------------------------------------------------
    @property
    def mailroot(self):
        return os.path.join(self.dir, "mail")

    @property
    def users_file(self):
        return os.path.join(self.dir, "users")

    def maildir(self, user):
        return Maildir(os.path.join(self.mailroot, user, "Maildir"), self.mail_uid, self.mail_gid)

    # -- users and mail ------------------------------------------------------------------
    def _write_users(self):
        tmp = self.users_file + ".tmp"
        with open(tmp, "w") as f:
            for name, pw in self.users.items():
                if ":" in name or ":" in pw or "\n" in name + pw:
                    raise PeerError(f"user {name!r}: ':' and newlines cannot be stored")
                f.write(f"{name}:{{PLAIN}}{pw}::::::\n")
        os.chmod(tmp, 0o644)
        os.rename(tmp, self.users_file)
        for name in self.users:
            self.maildir(name).create()

    def set_user(self, name, password):
        """Add a user or change a password. Dovecot checks the file at most once a second:
        a login in the next second may still see the old state."""
        self.users[name] = password
        if self.dir:
            self._write_users()

    def seed(self, user, count, kind="mixed", size=300, clear=False):
        """Append `count` generated messages (see seed.make_messages); returns the total."""
        md = self.maildir(user)
        if clear:
            md.clear()
        first = md.count() + 1
        return md.add(make_messages(count, kind=kind, size=size, first=first))

    def add_messages(self, user, blobs):
        """Append raw messages (bytes, LF or CRLF line ends) in the given order."""
        return self.maildir(user).add(blobs)

    def message_count(self, user):
        return self.maildir(user).count()

    # -- server --------------------------------------------------------------------------
    def _config(self, port):
        d = self.dir
        conf = f"""# Test server: nothing outside {d} is read or written.
base_dir = {d}/run
state_dir = {d}/state
instance_name = qp-pop3-{port}
protocols = pop3
listen = 127.0.0.1
{self._ssl_config()}
disable_plaintext_auth = no
auth_mechanisms = plain login
# a wrong password is answered at once, and does not slow later logins from 127.0.0.1
auth_failure_delay = 0
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
log_path = {d}/dovecot.log
first_valid_uid = {self.mail_uid}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
mail_max_userip_connections = 1000
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {d}/users
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {d}/users
  default_fields = uid={self.mail_uid} gid={self.mail_gid} home={d}/mail/%u
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {self.tls_port}
  }}
}}
"""
        if not self.fork_per_login:
            conf += """service pop3-login {
  service_count = 0
  process_min_avail = 1
}
service pop3 {
  service_count = 0
  process_min_avail = 1
  process_limit = 100
}
service auth {
  client_limit = 2000
}
"""
        return conf

    def _ssl_config(self):
        if not self.tls:
            return "ssl = no"
        return (f"ssl = yes\nssl_cert = <{self.tls.cert_file}\nssl_key = <{self.tls.key_file}\n"
                "ssl_min_protocol = TLSv1.2")

    def _start(self):
        if not os.path.exists(DOVECOT):
            raise PeerError("dovecot is not installed (run scripts/install-deps.sh)")
        for sub in ("run", "state", "mail"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        os.chown(self.mailroot, self.mail_uid, self.mail_gid)
        self._write_users()
        conf = os.path.join(self.dir, "dovecot.conf")

        def once(port):
            if self.tls:
                self.tls_port = free_port()
            with open(conf, "w") as f:
                f.write(self._config(port))
            proc = launch([DOVECOT, "-F", "-c", conf], os.path.join(self.dir, "stdout.log"),
                          persistent=self.persistent)
            return proc, lambda: self.read_log("stdout.log") + self.read_log("dovecot.log")

        proc = start_with_port_retry(self, self._want_port, once, "dovecot")
        if self.tls and not wait_port(self.tls_port, proc):
            raise PeerError("dovecot did not listen on its TLS port\n" + self.read_log("dovecot.log"))
        return proc

    def restart(self):
        """Stop and start again on the same port with the same mailboxes."""
        self.stop(remove=False)
        self._want_port = self.port
        return self.start()
