"""Scripted fake POP3 and SMTP servers, for the faults a real server will not produce on demand.

They run in threads of the test process on a free 127.0.0.1 port; stop() (or leaving the
`with` block) closes every connection. Each keeps a transcript: `fake.log` is a list of
(connection number, "C" or "S", line) and `fake.connections` counts accepted connections.

    with FakePop3(messages=[b"Subject: a\\n\\nx\\n"], uidls=["same", "same"]) as pop: ...
    with FakePop3(no_greeting=True) as pop: ...            # connects, never says +OK
    with FakePop3(hang_on="PASS") as pop: ...              # the PASS reply never comes
    with FakePop3(busy=1) as pop: ...                      # first login: "-ERR ... try again"
    with FakePop3(uidl=False) as pop: ...                  # UIDL refused (identities from TOP)
    with FakeSmtp(replies={"RCPT": "550 5.1.1 no such user"}) as smtp: ...
    with ScriptedServer([("send", "+OK hi"), ("expect", "USER"), ("close",)]) as s: ...

Command line (for tests that are not Python): python3 -m harness.cli fake pop3|smtp [JSON]
prints "PORT=n", then serves until its standard input closes.
"""
import re
import socket
import threading


class Conn:
    def __init__(self, server, sock, number):
        self.server, self.sock, self.number = server, sock, number
        self.buf = b""

    def send(self, line):
        """Send one line (CR LF added unless present); bytes are sent as they are."""
        data = line if isinstance(line, bytes) else line.encode("utf-8")
        if not data.endswith(b"\n"):
            data += b"\r\n"
        self.server._record(self.number, "S", data)
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def send_raw(self, data):
        self.server._record(self.number, "S", data)
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def readline(self):
        """One line without its line end, or None when the client closed (or stop())."""
        while b"\n" not in self.buf:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                return None
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        line = line.rstrip(b"\r")
        self.server._record(self.number, "C", line)
        return line.decode("utf-8", "replace")

    def read_data(self):
        """Lines up to "." (SMTP DATA), dot-unstuffed; None when the client went away."""
        lines = []
        while True:
            line = self.readline()
            if line is None:
                return None
            if line == ".":
                return "\r\n".join(lines) + ("\r\n" if lines else "")
            lines.append(line[1:] if line.startswith(".") else line)

    def hang(self):
        """Keep the connection open and say nothing until the server is stopped."""
        self.server._stopping.wait()

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class FakeServer:
    """Base: accept loop in a thread, one thread per connection running self.session(conn)."""

    def __init__(self, port=0):
        self.port = port
        self.log = []
        self.connections = 0
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._socks = []
        self._threads = []
        self._listener = None

    def _record(self, number, who, data):
        if isinstance(data, bytes):
            data = data.decode("utf-8", "replace").rstrip("\r\n")
        with self._lock:
            self.log.append((number, who, data))

    def client_lines(self, number=None):
        """What clients sent (all connections, or connection `number`, counted from 1)."""
        return [l for n, w, l in self.log if w == "C" and (number is None or n == number)]

    def start(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.port or 0))
        s.listen(64)
        self.port = s.getsockname()[1]
        self._listener = s
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self._threads.append(t)
        return self

    def _accept_loop(self):
        while not self._stopping.is_set():
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self.connections += 1
                number = self.connections
                self._socks.append(sock)
            conn = Conn(self, sock, number)
            t = threading.Thread(target=self._run_session, args=(conn,), daemon=True)
            t.start()
            self._threads.append(t)

    def _run_session(self, conn):
        try:
            self.session(conn)
        except Exception as e:  # a fake must never take the test down with it
            self._record(conn.number, "S", f"[fake server error: {e!r}]")
        finally:
            conn.close()

    def session(self, conn):
        raise NotImplementedError

    def stop(self):
        self._stopping.set()
        if self._listener:
            try:  # shutdown wakes the thread blocked in accept(); close alone does not
                self._listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            try:
                self._listener.close()
            except OSError:
                pass
        with self._lock:
            socks = list(self._socks)
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for t in self._threads:
            t.join(timeout=5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


class ScriptedServer(FakeServer):
    """Runs a fixed script for every connection (or script[i] for connection i+1 when given
    a list of scripts). Steps: ("send", line), ("send_raw", bytes), ("expect", regex)
    (reads a line; a mismatch is recorded in .mismatches and closes), ("read",), ("hang",),
    ("sleep", seconds), ("close",)."""

    def __init__(self, script, port=0, per_connection=False):
        super().__init__(port)
        self.script, self.per_connection = script, per_connection
        self.mismatches = []

    def session(self, conn):
        steps = self.script
        if self.per_connection:
            steps = self.script[min(conn.number, len(self.script)) - 1]
        for step in steps:
            op = step[0]
            if op == "send":
                conn.send(step[1])
            elif op == "send_raw":
                conn.send_raw(step[1])
            elif op == "read":
                if conn.readline() is None:
                    return
            elif op == "expect":
                line = conn.readline()
                if line is None or not re.match(step[1], line, re.I):
                    self.mismatches.append((conn.number, step[1], line))
                    return
            elif op == "hang":
                conn.hang()
                return
            elif op == "sleep":
                self._stopping.wait(step[1])
            elif op == "close":
                return
        while conn.readline() is not None:  # script done: drain until the client leaves
            pass


class _Faults:
    """Shared knobs: no greeting, a command whose reply never comes, a command that drops
    the connection, and fixed replies per command."""

    def _init_faults(self, no_greeting, hang_on, close_on, replies):
        self.no_greeting = no_greeting
        self.hang_on = (hang_on or "").upper()
        self.close_on = (close_on or "").upper()
        self.replies = {k.upper(): v for k, v in (replies or {}).items()}

    def _fault(self, conn, verb):
        """True when the session must end here (after hanging or dropping)."""
        if self.hang_on in (verb, "*"):
            conn.hang()
            return True
        if self.close_on in (verb, "*"):
            return True
        if verb in self.replies:
            conn.send(self.replies[verb])
            return "replied"
        return False


class FakePop3(FakeServer, _Faults):
    """A small POP3 server: USER PASS STAT LIST UIDL TOP RETR DELE RSET NOOP CAPA QUIT.

    messages: list of bytes; uidls: list of identities (duplicates allowed; default
    "uid<n>"); busy: number of PASS commands answered with busy_reply first; uidl/top:
    False makes the server refuse that command. Deletions happen at QUIT, as in POP3."""

    def __init__(self, messages=(), uidls=None, users=None, greeting="+OK fake POP3 server ready",
                 no_greeting=False, busy=0, busy_reply="-ERR [IN-USE] Mailbox busy, try again",
                 uidl=True, top=True, hang_on=None, close_on=None, replies=None, port=0):
        super().__init__(port)
        self._init_faults(no_greeting, hang_on, close_on, replies)
        self.messages = [m.replace(b"\r\n", b"\n") for m in messages]
        self.uidls = list(uidls) if uidls is not None else [f"uid{i + 1}" for i in range(len(messages))]
        self.users = dict(users or {"alice": "alicepw"})
        self.greeting, self.busy, self.busy_reply = greeting, busy, busy_reply
        self.uidl_ok, self.top_ok = uidl, top
        self.deleted_total = []  # identities deleted at QUIT, in order

    def _wire(self, data):
        out = []
        for line in data.split(b"\n"):
            out.append(b"." + line if line.startswith(b".") else line)
        if out and out[-1] == b"":
            out.pop()
        return b"\r\n".join(out) + b"\r\n.\r\n"

    def send_answer(self, conn, verb, n, wire):
        """Sends the dot-stuffed answer of TOP or RETR for message n; a test's subclass
        may send it otherwise (slowly, or without end)."""
        conn.send_raw(wire)

    def session(self, conn):
        if self.no_greeting or self.hang_on == "GREETING":
            conn.hang()
            return
        conn.send(self.greeting)
        user, authed, dele = None, False, set()
        with self._lock:
            msgs = list(zip(self.messages, self.uidls))
        while True:
            line = conn.readline()
            if line is None:
                return
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            f = self._fault(conn, verb)
            if f is True:
                return
            if f == "replied":
                continue

            def msg(n_text):
                try:
                    n = int(n_text)
                except ValueError:
                    return None
                return n if 1 <= n <= len(msgs) and n not in dele else None

            if verb == "QUIT":
                if authed and dele:
                    with self._lock:
                        gone = [msgs[n - 1][1] for n in sorted(dele)]
                        self.deleted_total += gone
                        keep = [(m, u) for i, (m, u) in enumerate(msgs, 1) if i not in dele]
                        self.messages = [m for m, u in keep]
                        self.uidls = [u for m, u in keep]
                conn.send("+OK bye")
                return
            if verb == "CAPA":
                conn.send("+OK capabilities follow")
                for cap in (["USER"] + (["UIDL"] if self.uidl_ok else []) + (["TOP"] if self.top_ok else [])):
                    conn.send(cap)
                conn.send(".")
            elif verb == "USER":
                user = arg
                conn.send("+OK send PASS")
            elif verb == "PASS":
                if self.busy > 0:
                    self.busy -= 1
                    conn.send(self.busy_reply)
                elif user in self.users and self.users[user] == arg:
                    authed = True
                    conn.send("+OK logged in")
                else:
                    conn.send("-ERR authentication failed")
            elif not authed:
                conn.send("-ERR not logged in")
            elif verb == "STAT":
                live = [m for i, (m, u) in enumerate(msgs, 1) if i not in dele]
                conn.send(f"+OK {len(live)} {sum(len(self._wire(m)) - 3 for m in live)}")
            elif verb == "LIST":
                if arg:
                    n = msg(arg)
                    conn.send(f"+OK {n} {len(self._wire(msgs[n - 1][0])) - 3}" if n else "-ERR no such message")
                else:
                    conn.send("+OK list follows")
                    for i, (m, u) in enumerate(msgs, 1):
                        if i not in dele:
                            conn.send(f"{i} {len(self._wire(m)) - 3}")
                    conn.send(".")
            elif verb == "UIDL":
                if not self.uidl_ok:
                    conn.send("-ERR command not supported")
                elif arg:
                    n = msg(arg)
                    conn.send(f"+OK {n} {msgs[n - 1][1]}" if n else "-ERR no such message")
                else:
                    conn.send("+OK uidl follows")
                    for i, (m, u) in enumerate(msgs, 1):
                        if i not in dele:
                            conn.send(f"{i} {u}")
                    conn.send(".")
            elif verb in ("RETR", "TOP"):
                parts = arg.split()
                n = msg(parts[0]) if parts else None
                if verb == "TOP" and not self.top_ok:
                    conn.send("-ERR command not supported")
                elif not n:
                    conn.send("-ERR no such message")
                else:
                    data = msgs[n - 1][0]
                    if verb == "TOP":
                        head, sep, body = data.partition(b"\n\n")
                        try:
                            k = int(parts[1]) if len(parts) > 1 else 0
                        except ValueError:
                            k = 0
                        data = head + b"\n\n" + b"".join(l + b"\n" for l in body.split(b"\n")[:k] if sep)
                    conn.send("+OK message follows")
                    self.send_answer(conn, verb, n, self._wire(data))
            elif verb == "DELE":
                n = msg(arg)
                if n:
                    dele.add(n)
                    conn.send(f"+OK message {n} deleted")
                else:
                    conn.send("-ERR no such message")
            elif verb == "RSET":
                dele.clear()
                conn.send("+OK")
            elif verb == "NOOP":
                conn.send("+OK")
            else:
                conn.send("-ERR unknown command")


class FakeSmtp(FakeServer, _Faults):
    """A small SMTP server with the same fault knobs; accepted mail is kept in .messages
    as {"mail_from", "rcpt_tos", "data", "auth_user"}. users turns on AUTH LOGIN/PLAIN."""

    def __init__(self, greeting="220 fake.test ESMTP ready", no_greeting=False, hang_on=None,
                 close_on=None, replies=None, users=None, port=0):
        super().__init__(port)
        self._init_faults(no_greeting, hang_on, close_on, replies)
        self.greeting = greeting
        self.users = dict(users or {})
        self.messages = []

    def _auth(self, conn, arg):
        import base64
        parts = arg.split()
        mech = parts[0].upper() if parts else ""

        def b64(s):
            try:
                return base64.b64decode(s).decode("utf-8", "replace")
            except Exception:
                return None

        if mech == "PLAIN":
            blob = parts[1] if len(parts) > 1 else (conn.send("334 ") or conn.readline())
            fields = (b64(blob or "") or "").split("\0")
            user, pw = (fields[1], fields[2]) if len(fields) == 3 else (None, None)
        elif mech == "LOGIN":
            conn.send("334 VXNlcm5hbWU6")
            user = b64(conn.readline() or "")
            conn.send("334 UGFzc3dvcmQ6")
            pw = b64(conn.readline() or "")
        else:
            conn.send("504 5.5.4 mechanism not supported")
            return None
        if user is not None and self.users.get(user) == pw:
            conn.send("235 2.7.0 authenticated")
            return user
        conn.send("535 5.7.8 authentication failed")
        return None

    def send_answer(self, conn, verb, n, wire):
        """Sends the dot-stuffed answer of TOP or RETR for message n; a test's subclass
        may send it otherwise (slowly, or without end)."""
        conn.send_raw(wire)

    def session(self, conn):
        if self.no_greeting or self.hang_on == "GREETING":
            conn.hang()
            return
        conn.send(self.greeting)
        env = {"mail_from": None, "rcpt_tos": []}
        auth_user = None
        while True:
            line = conn.readline()
            if line is None:
                return
            verb = line.split(" ", 1)[0].split(":", 1)[0].upper()
            arg = line[len(verb):].strip()
            f = self._fault(conn, verb)
            if f is True:
                return
            if f == "replied":
                if verb == "DATA" and str(self.replies["DATA"]).startswith("354"):
                    conn.read_data()
                continue
            if verb in ("EHLO", "HELO"):
                if verb == "EHLO":
                    conn.send("250-fake.test")
                    if self.users:
                        conn.send("250-AUTH LOGIN PLAIN")
                    conn.send("250 8BITMIME")
                else:
                    conn.send("250 fake.test")
            elif verb == "AUTH":
                auth_user = self._auth(conn, arg) or auth_user
            elif verb == "MAIL":
                env = {"mail_from": arg.split(":", 1)[-1].strip(), "rcpt_tos": []}
                conn.send("250 2.1.0 OK")
            elif verb == "RCPT":
                env["rcpt_tos"].append(arg.split(":", 1)[-1].strip())
                conn.send("250 2.1.5 OK")
            elif verb == "DATA":
                conn.send("354 end with <CRLF>.<CRLF>")
                data = conn.read_data()
                if data is None:
                    return
                with self._lock:
                    self.messages.append(dict(env, data=data.encode("utf-8"), auth_user=auth_user))
                conn.send("250 2.0.0 OK")
            elif verb == "RSET":
                env = {"mail_from": None, "rcpt_tos": []}
                conn.send("250 OK")
            elif verb == "NOOP":
                conn.send("250 OK")
            elif verb == "QUIT":
                conn.send("221 bye")
                return
            else:
                conn.send("502 5.5.2 command not recognized")
