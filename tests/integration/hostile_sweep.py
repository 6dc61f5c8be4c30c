#!/usr/bin/python3
"""Hostile-input sweep: drives the sanitizer build of the CGI program with generated hostile
requests, damaged stored files and real/hostile mail, and reports every sanitizer error,
crash, hang or unexpected exit status (0, and 1 on the error path, are the only good ones).

Not a ctest: a developer starts it by hand, it is seeded and bounded in runs and time.

    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON
    cmake --build build-asan -j2 --target quillpad
    tests/integration/hostile_sweep.py --bin build-asan/quillpad --seed 7 \
        --runs 400 --seconds 120 [--parts requests,files,mail,pop] [--dovecot] [--out DIR]

Parts (each bounded by --runs and --seconds; one run may take up to --timeout):
  requests  random and mutated query strings, URL-encoded and multipart bodies, cookies and odd
            CGI variables against an HTML and a WML site, with and without a session, and
            logins with hostile user names; request text must never come back as markup
  files     damaged user.dat, index.dat, message files, settings file, language file and
            templates (unbalanced directives, self-including files) under the folder pages
  mail      the corpus messages and the XSS mails, as they are and damaged, plus synthetic
            hostile mails, fetched and listed (and opened); nothing from them may become markup
  pop       a POP3 server that lies: bad STAT/UIDL/LIST lines, huge or unterminated replies

Every finding is printed with its part and run number; the input that caused it is written
to --out (default: a temp dir) as a small JSON file so it can be replayed. The mail part
reads /work/shared/corpus (or --corpus) when present and is skipped otherwise.
Exit status: 0 when nothing was found, 1 otherwise.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import FakePop3, Site  # noqa: E402
from harness.site import CgiResult  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SAN_ENV = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
           "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}
SAN_MARKS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer",
             b"SUMMARY: UndefinedBehaviorSanitizer", b"AddressSanitizer:DEADLYSIGNAL")
PASSWORD = "pw"
HOSTILE_NAMES = ["a" * 70, "a" * 71, "a" * 600, "../../x", "..", ".", "a/b", "a\\b", "@", "a@", "@b", "a@b@c",
                 "~", "-x", " ", "a b", "<script>", "a\r\nSet-Cookie: x", "\u00e9" * 200, "\xff\xfe", "A" * 2048,
                 "user\tx", ";", "a,b", "*", "?", "$(id)", "%00", "a\0b"]
# fields the handlers read, beside the generic ones
FIELDS = ["page_size", "wml_page_size", "upto", "pop_cur", "pophost", "newname", "newpass", "sbody",
          "h_from", "stub", "xcmd", "url", "wbl", "docmd", "frame", "loginframe", "must_lock",
          "read_only", "clear_uvars", "tpl_set", "v_asis", "v_font", "v_headers", "v_inline",
          "item_del_0", "item_del_99999", "fwdedit", "tolist", "reply", "abook_edit", "fld_rename"]


def command_names():
    """Every command and button name of the dispatch tables."""
    path = os.path.join(SOURCE, "quillpad", "request", "dispatch_tables.cpp")
    try:
        with open(path) as f:
            names = re.findall(r'^\s*\{"([^"]+)"', f.read(), re.M)
    except OSError:
        names = []
    return sorted(set(names)) or ["list", "checknew", "show", "item", "config"]


class Sweep:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.out = args.out or tempfile.mkdtemp(prefix="qp-sweep.")
        os.makedirs(self.out, exist_ok=True)
        self.findings = []
        self.counts = {}
        self.tmpdirs = []  # removed at the end
        self.context = {}  # what else shaped the current run (server replies), for the report
        self.rcs = {}  # (part, exit status) -> runs, to see how deep the inputs went
        self.cmds = command_names()

    # -- running and judging --------------------------------------------------------------
    def run(self, part, site, query="", body=None, method=None, env=None, args=(), **kw):
        self.counts[part] = self.counts.get(part, 0) + 1
        e = dict(SAN_ENV)
        e.update(env or {})
        # the environment cannot carry NUL bytes: a NUL ends the value there, as in C
        query = query.split("\0")[0]
        e = {k: v.split("\0")[0] for k, v in e.items()}
        method = method.split("\0")[0] if method else method
        run_args = [a.split("\0")[0] for a in args]
        try:
            if run_args:
                envd = site.cgi_env(query=query, env=e, **kw)
                p = subprocess.run([site.program, *run_args], input=body or b"", env=envd,
                                   cwd=site.cgi_dir, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=self.args.timeout)
                r = CgiResult(b"", p.stderr, p.returncode)
                r.raw = r.body = p.stdout
            else:
                r = site.run(query=query, body=body, method=method, env=e,
                             timeout=self.args.timeout, **kw)
        except subprocess.TimeoutExpired:
            self.report(part, "hang", query, body, env, kw, b"")
            return None
        key = (part, r.returncode)
        self.rcs[key] = self.rcs.get(key, 0) + 1
        problem = None
        if any(m in r.stderr for m in SAN_MARKS):
            problem = "sanitizer"
        elif r.returncode < 0:
            problem = f"signal {-r.returncode}"
        elif r.returncode not in (0, 1):
            problem = f"exit {r.returncode}"
        if problem:
            self.report(part, problem, query, body, env, kw, r.stderr)
        return r

    def report(self, part, problem, query, body, env, kw, stderr):
        n = len(self.findings) + 1
        rec = {"part": part, "problem": problem, "query": query,
               "body": (body or b"").decode("latin-1"), "env": env or {},
               "kw": {k: v for k, v in kw.items() if isinstance(v, (str, int, dict))},
               "context": self.context, "stderr": stderr.decode("utf-8", "replace")[-6000:]}
        path = os.path.join(self.out, f"finding-{n:03d}.json")
        with open(path, "w") as f:
            json.dump(rec, f, indent=1)
        first = next((l for l in rec["stderr"].splitlines() if "ERROR" in l or "runtime error" in l
                      or "#0 " in l or "#1 " in l or "#2 " in l), "")
        print(f"FINDING {n} [{part}] {problem}: query={query[:120]!r} -> {path}\n    {first}", flush=True)
        self.findings.append(rec)

    def bounded(self, part):
        """Yields run numbers until the count or the time for this part is used up."""
        end = time.monotonic() + self.args.seconds
        for i in range(self.args.runs):
            if time.monotonic() > end:
                break
            yield i

    # -- generators -----------------------------------------------------------------------
    def junk(self, n=None):
        r = self.rng
        n = n if n is not None else r.choice([0, 1, 5, 40, 511, 512, 513, 1000, 5000])
        pool = r.choice(["ascii", "markup", "bytes", "pct"])
        if pool == "ascii":
            return "".join(r.choice("abcXYZ019 _-.:/@") for _ in range(n))
        if pool == "markup":
            bits = ['<script>alert(1)</script>', '"><img src=x onerror=alert(1)>', "%%utoken%%",
                    "%%include%%../../etc/passwd%%", "&amp;", "'", '"', "\\", "../", "$(user)", "%s%n%d"]
            s = ""
            while len(s) < n:
                s += r.choice(bits)
            return s[:max(n, 1)]
        if pool == "bytes":
            return "".join(chr(r.randrange(256)) for _ in range(n))
        return "".join(r.choice(["%", "%0", "%00", "%zz", "%41", "%ff", "+", "%%", "&", "="]) for _ in range(max(1, n // 2)))

    def pct(self, s):
        out = []
        for ch in s:
            o = ord(ch) & 0xFF
            out.append(ch if ch.isalnum() and o < 128 else "%%%02X" % o)
        return "".join(out)

    def field_value(self):
        r = self.rng
        c = r.randrange(10)
        if c == 0:
            return str(r.choice([-1, 0, 1, 5, 99999999999, -2147483649, 2147483648]))
        if c == 1:
            return r.choice(["../../etc/passwd", "..\\..\\x", "/etc/passwd", "a/../../b", "....//", "%2e%2e%2f"])
        if c == 2:
            return self.pct(self.junk())
        return self.junk()

    def query_string(self, token=None):
        r = self.rng
        kind = r.randrange(12)
        pairs = []
        if kind == 0:  # raw junk
            return self.junk(r.choice([10, 2047, 2048, 2049, 5000]))
        if kind == 1:  # exact length edges
            base = f"cmd=list&utoken={token or 'x'}&pad="
            n = r.choice([2047, 2048, 2049, 4096])
            return (base + "a" * n)[:n]
        if kind == 2:  # many pairs / repeated names
            name = r.choice(["cmd", "fld", "item", "x", "utoken", "set_a"])
            return "&".join(f"{name if r.random() < .5 else 'n%d' % i}={i}" for i in range(r.choice([50, 300, 1000])))[:r.choice([2048, 20000])]
        cmd = r.choice(self.cmds)
        if kind == 6:  # a command the folder pages take, every field hostile
            cmd = r.choice(["list", "checknew", "item", "show", "stub", "list_waste", "fld_create",
                            "fld_delete", "delsel", "delitem", "raw", "saveconfig", "config"])
            for name in ("fld", "item", "sort_on", "page_size", "upto", "start", "page", "tpl_set", "dstfld"):
                if r.random() < .6:
                    pairs.append((name, self.field_value()))
        pairs.append(("cmd", cmd))
        if token and r.random() < 0.8:
            pairs.append(("utoken", token if r.random() < .9 else token[:-3] + "zzz"))
        for _ in range(r.randrange(6)):
            name = r.choice(["fld", "item", "page", "tpl", "sort_on", "start", "dstfld", "sel_0", "sel_99999",
                             "set_" + self.junk(5), "u_" + self.junk(4), "vhost", "error_do", "process",
                             "newframe", "fld_name", "fld_rename_1", "to", "subject", "body", "lang",
                             "pos", "msgs", "tcode", "user", "pass"] + FIELDS)
            pairs.append((name, self.field_value()))
        q = "&".join(f"{k}={v}" for k, v in pairs)
        if kind == 3:  # cut percent escapes at the end
            q += r.choice(["%", "%4", "&%", "=%0", "&x=%00"])
        if kind == 4:
            q = q.replace("=", "=" + "%00", 1)
        if kind == 5:
            q += "&set_x=" + self.pct('<script>alert(1)</script>') + "&u_sig=" + self.pct('"><svg onload=1>')
        return q

    def multipart(self):
        r = self.rng
        b = r.choice(["xyz", "", "-" * 80, "a" * 200, "b\"q", "x; y"])
        ctype = r.choice([f"multipart/form-data; boundary={b}", "multipart/form-data",
                          "multipart/form-data; boundary=", f'multipart/form-data; boundary="{b}"',
                          f"multipart/form-data; boundary={b}; charset=x",
                          'multipart/form-data; x="><script>alert(1)</script><img src=x onerror=alert(1)>'])
        nl = r.choice([b"\r\n", b"\n", b""])
        parts = []
        nparts = r.choice([0, 1, 3, 1001, 1200])
        for i in range(nparts):
            name = r.choice(["cmd", "utoken", "to", "body", "file", "x%d" % i, "set_v", "att"])
            disp = r.choice([f'form-data; name="{name}"', f'form-data; name="{name}"; filename="../../{self.junk(8)}"',
                             "form-data", 'form-data; name="', f'form-data; name={name}; filename=' + "a" * 600])
            val = self.junk(r.choice([0, 10, 3000])).encode("latin-1")
            if r.random() < .2:
                val += b"\0" * 10 + b"x" * r.choice([100, 70000])
            p = b"--" + b.encode() + nl + b"Content-Disposition: " + disp.encode("latin-1", "replace") + nl
            if r.random() < .3:
                p += b"Content-Type: " + self.junk(20).encode("latin-1") + nl
            p += nl + val + nl
            parts.append(p)
        body = b"".join(parts) + (b"--" + b.encode() + b"--" + nl if r.random() < .7 else b"")
        if r.random() < .2:
            body = body[: r.randrange(len(body) + 1)]
        return ctype, body

    def body_request(self, token):
        r = self.rng
        if r.random() < .5:
            ctype, body = self.multipart()
        else:
            ctype = r.choice(["application/x-www-form-urlencoded", "", "text/plain", "application/x-www-form-urlencoded; charset=x"])
            body = self.query_string(token).encode("latin-1", "replace")
            if r.random() < .2:
                body += b"&big=" + b"A" * r.choice([70000, 300000])
            if r.random() < .1:
                body += b"\0\0&cmd=list\0"
        cl = len(body)
        c = r.randrange(6)
        if c == 0:
            cl = cl + r.choice([1, 100, 100000])
        elif c == 1:
            cl = max(0, cl - r.choice([1, 10, 1000]))
        elif c == 2:
            cl = r.choice(["-1", "abc", "99999999999999999999", "", " 12", "0x10"])
        return ctype, body, cl

    def cookies(self, token):
        r = self.rng
        c = r.randrange(5)
        if c == 0:
            return "utok=" + "A" * r.choice([511, 512, 5000, 70000])
        if c == 1:
            return "; ".join(f"c{i}={self.junk(5)}" for i in range(r.choice([100, 2000])))
        if c == 2:
            return r.choice(["=", ";;;", "utok", "utok=;utokc=", "=x; y=", "utok=%zz%", "\x00utok=x"])
        if c == 3 and token:
            return f"utok={token}; utokc={self.junk(8)}; fnmid={self.junk(20)}; fnmsig={self.junk(30)}"
        return f"utok={self.junk()}"

    def odd_env(self):
        r = self.rng
        e = {}
        if r.random() < .3:
            e["HTTP_USER_AGENT"] = r.choice(["", "Nokia WAP", "UP.Browser", self.junk(5000)])
        if r.random() < .2:
            e["REMOTE_ADDR"] = r.choice(["", "::1", "999.999.999.999", self.junk(600), "1.2.3"])
        if r.random() < .2:
            e["PATH_INFO"] = r.choice(["/", "/img.gif", "/../../etc/passwd", "/" + "a" * 5000, "/x.gif\\..", "/.gif"])
        if r.random() < .2:
            e["SERVER_NAME"] = r.choice(["", "A" * 600, "Host.Test", "x\ny"])
        if r.random() < .1:
            e["SCRIPT_NAME"] = r.choice(["", "/", "noslash", "/a/b/" + "c" * 600, "/cgi-bin/.x.y"])
        if r.random() < .1:
            e["HTTPS"] = r.choice(["on", "", "x"])
        return e

    # -- sites and sessions ---------------------------------------------------------------
    def login(self, site, user, wml=False):
        """A session token for `user`, by the form (or -query when the form fails)."""
        env = dict(SAN_ENV)
        r = site.run(query="", env=env, timeout=self.args.timeout)
        m = re.search(r'name="tcode" value="(\d+)"', r.text)
        if m:
            r = site.run(form={"cmd": "login", "user": user, "pass": PASSWORD, "tcode": m.group(1)},
                         env=env, timeout=self.args.timeout)
            for c in r.get_all("set-cookie"):
                m2 = re.match(r"utok=([^;]+)", c)
                if m2:
                    return m2.group(1)
        r = site.query(f"cmd=login&user={user}&pass={PASSWORD}", env=env, timeout=self.args.timeout)
        m = re.match(rb"\+OK (\S+)", r.raw)
        return m.group(1).decode() if m else None

    def make_site(self, pop, wml=False, **settings):
        s = {"port": pop.port, "pop_timeout": 3, "fetch_min": "0"}
        if wml:
            s["wml"] = "true"
        s.update(settings)
        return Site(binary=self.args.bin, settings=s)

    # -- part 1: requests -----------------------------------------------------------------
    TEMPLATE_HANDLERS = set()  # the default templates carry no event handler attributes

    def check_reflected(self, r, query):
        """A request's own text must never come back as code: no script element, event
        handler or script URL on the page (the templates carry none of these)."""
        if r is None or b"<" not in r.body:
            return
        # the list page's own script (select all, filter) is the templates', not the request's
        text = re.sub(r"<script>\n\(function\(\)\{var rows=.*?</script>", "", r.text, flags=re.S)
        bad = sorted(m for m in self.markup_of(text)
                     if m == ("tag", "script") or (m[0] == "attr" and m[1] not in self.TEMPLATE_HANDLERS)
                     or (m[0] == "url" and "data:," not in m[1]))
        if bad:
            i = max(r.text.find("<script"), r.text.find("onerror"))
            self.report("requests", f"request text became markup: {bad[:4]}", query, b"", {}, {},
                        r.text[max(0, i - 1500):i + 300].encode())

    def part_requests(self):
        msgs = [b"From: A <a@b.test>\nSubject: hi %d\n\nbody\n" % i for i in range(5)]
        users = {f"u{i}": PASSWORD for i in range(4)}
        with FakePop3(messages=msgs, users=users) as pop:
            sites = []
            for wml in (False, True):
                site = self.make_site(pop, wml=wml)
                tok = self.login(site, "u0" if not wml else "u1", wml)
                print(f"requests: {'WML' if wml else 'HTML'} site, session {'yes' if tok else 'NO'}", flush=True)
                sites.append((site, tok))
            try:
                for i in self.bounded("requests"):
                    site, tok = sites[i % 2]
                    token = tok if self.rng.random() < .7 else None
                    kw = {}
                    env = self.odd_env()
                    if self.rng.random() < .3:
                        env["HTTP_COOKIE"] = self.cookies(token)
                    elif token and self.rng.random() < .3:
                        kw["cookies"] = {"utok": token}
                    c = self.rng.randrange(11)
                    if c == 10:  # a login with a hostile name: directory naming, tokens, cookies
                        name = self.rng.choice(HOSTILE_NAMES) if self.rng.random() < .7 else self.junk(self.rng.choice([5, 80, 600]))
                        pop.users[name.split("\0")[0]] = PASSWORD
                        extra = self.rng.choice(["", "&pophost=" + self.pct(name), "&pophost=127.0.0.1:" + name,
                                                 "&port=" + self.field_value()])
                        r = self.run("requests", site, args=["-query", f"cmd=login&user={self.pct(name)}&pass={PASSWORD}{extra}"])
                        m = re.match(rb"\+OK (\S+)", r.raw) if r else None
                        if m:
                            t = m.group(1).decode("latin-1")
                            for cmd in ("checknew", "show&page=folders", "logout"):
                                self.run("requests", site, query=f"cmd={cmd}&utoken={self.pct(t)}")
                        continue
                    if c < 5:
                        q = self.query_string(token)
                        r = self.run("requests", site, query=q, env=env, **kw)
                        self.check_reflected(r, q)
                    elif c < 9:
                        ctype, body, cl = self.body_request(token)
                        env["CONTENT_TYPE"] = ctype
                        env["CONTENT_LENGTH"] = str(cl)
                        q = "" if self.rng.random() < .7 else self.query_string(token)
                        meth = self.rng.choice(["POST", "POST", "post", "PUT", "", "X" * 600])
                        r = self.run("requests", site, query=q, body=body, method=meth, env=env, **kw)
                        self.check_reflected(r, f"{q} [{ctype[:60]!r}, {len(body)} body bytes]")
                    else:
                        env["REQUEST_METHOD"] = self.rng.choice(["", "HEAD", "GET\0", "X" * 600])
                        q = self.query_string(token)
                        self.check_reflected(self.run("requests", site, query=q, env=env, **kw), q)
            finally:
                for site, _ in sites:
                    site.cleanup()

    # -- part 2: stored files -------------------------------------------------------------
    def mutate_text(self, data):
        r = self.rng
        lines = data.split(b"\n")
        for _ in range(r.randrange(1, 5)):
            c = r.randrange(9)
            i = r.randrange(len(lines)) if lines else 0
            if not lines:
                lines = [b""]
            if c == 0:
                lines[i] = lines[i][: r.randrange(len(lines[i]) + 1)]
            elif c == 1:
                lines[i] = lines[i] + b"x" * r.choice([511, 512, 2000, 70000])
            elif c == 2:
                lines[i] = re.sub(rb"\d+", lambda m: r.choice([b"-1", b"99999999999999999999", b"abc", b"", b"-2147483648"]), lines[i])
            elif c == 3:
                del lines[i]
            elif c == 4:
                lines[i] = bytes(r.randrange(256) for _ in range(r.choice([1, 30, 600])))
            elif c == 5:
                lines[i] = lines[i].replace(b"\t", b"") if r.random() < .5 else lines[i] + b"\t" * 30
            elif c == 6:
                lines.insert(i, self.junk().encode("latin-1"))
            elif c == 7:
                lines[i] = lines[i].replace(b" ", b"\t", 1) + b"\r"
            else:
                lines = lines[: r.randrange(len(lines) + 1)]
        out = b"\n".join(lines)
        if r.random() < .1:
            out = out[: r.randrange(len(out) + 1)]
        return out

    def part_files(self):
        msgs = [b"From: A <a@b.test>\nTo: me@x\nSubject: =?utf-8?q?hi_%d?=\nDate: Mon, 1 Jan 2018 12:00:00 +0000\n\nbody\n" % i
                for i in range(6)]
        with FakePop3(messages=msgs, users={"fuser": PASSWORD}) as pop:
            site = self.make_site(pop)
            try:
                tok = self.login(site, "fuser")
                if tok:
                    site.run(query=f"cmd=checknew&utoken={tok}", env=dict(SAN_ENV))
                dirs = site.user_dirs()
                print(f"files: session {'yes' if tok else 'NO'}, user dir {dirs[:1]}", flush=True)
                if not dirs:
                    return
                udir = dirs[0]
                snapshot = os.path.join(self.out, "files-snapshot")
                shutil.rmtree(snapshot, ignore_errors=True)
                shutil.copytree(udir, snapshot)
                ini_text = open(site.ini_path, "rb").read()
                tpl_dir = tempfile.mkdtemp(prefix="qp-sweep-tpl.", dir=site.dir)
                shutil.copytree(site.templates, tpl_dir, dirs_exist_ok=True)
                site.write_settings(templates=tpl_dir)
                ini_text = open(site.ini_path, "rb").read()
                pristine_tpl = {f: open(os.path.join(tpl_dir, f), "rb").read() for f in os.listdir(tpl_dir)}
                files = []
                for root, _, names in os.walk(udir):
                    for n in names:
                        if n.endswith(".dat"):
                            files.append(os.path.relpath(os.path.join(root, n), udir))
                for i in self.bounded("files"):
                    # fresh copy of the user's directory and the site's files
                    shutil.rmtree(udir, ignore_errors=True)
                    shutil.copytree(snapshot, udir)
                    with open(site.ini_path, "wb") as f:
                        f.write(ini_text)
                    for f_, data in pristine_tpl.items():
                        with open(os.path.join(tpl_dir, f_), "wb") as f:
                            f.write(data)
                    target = self.rng.choice(["user", "index", "msg", "settings", "lang", "tpl", "any"])
                    if target in ("user", "index", "msg", "any"):
                        pick = {"user": [p for p in files if p.endswith("user.dat")],
                                "index": [p for p in files if p.endswith("index.dat")],
                                "msg": [p for p in files if os.path.basename(p).startswith("m_")]}.get(target, files) or files
                        p = os.path.join(udir, self.rng.choice(pick))
                        with open(p, "rb") as f:
                            data = f.read()
                        with open(p, "wb") as f:
                            f.write(self.mutate_text(data))
                    elif target == "settings":
                        extra = self.rng.choice([
                            b"vhost 127.0.0.1\nport 1\n", b"vhost\n", b"vend\nvend\n", b"x" * 5000 + b" y\n",
                            b"templates\n", b"  \t  \n", b"language_file " + b"a" * 600 + b"\n",
                            b"vhost other\n" + b"debug false\n" * 50, b"fetch_min -5\npop_timeout 99999999999\n",
                            b"log query form cookie\n", b"\0\0\0\n", b"max_download_msgs abc\nbody_limit -1\n"])
                        data = self.mutate_text(ini_text) if self.rng.random() < .3 else ini_text
                        with open(site.ini_path, "wb") as f:
                            f.write(data + b"\n" + extra)
                    elif target == "lang":
                        lines = [self.rng.choice([b"#c", b"Error processing command", self.junk().encode("latin-1"),
                                                  b"\\n\\r\\\\" * 200, b"x" * 600, b"E1 %s%s%s%n", b"Move"])
                                 for _ in range(self.rng.choice([1, 3, 2001, 2500]))]
                        with open(os.path.join(tpl_dir, "lang.txt"), "wb") as f:
                            f.write(b"\n".join(lines))
                        with open(site.ini_path, "wb") as f:
                            f.write(ini_text + b"language_file lang.txt\n")
                    else:
                        name = self.rng.choice(sorted(pristine_tpl))
                        body = pristine_tpl[name]
                        c = self.rng.randrange(5)
                        if c == 0:
                            body = body.replace(b"%%endif%%", b"", 1)
                        elif c == 1:
                            body += b"%%ifdef%%x%%" * 50 + b"%%else%%" * 3
                        elif c == 2:  # deep / self include
                            with open(os.path.join(tpl_dir, "loop.inc"), "wb") as f:
                                f.write(b"a%%include%%loop.inc%%b\n")
                            body += b"%%include%%loop.inc%%"
                        elif c == 3:
                            body += b"%%include%%../../../etc/passwd%%%%include%%" + b"x" * 600 + b"%%"
                        else:
                            body = self.mutate_text(body) + b"%%" + b"%%ifequal%%a%%" * 10 + b"%%"
                        with open(os.path.join(tpl_dir, name), "wb") as f:
                            f.write(body)
                    cmd = self.rng.choice(["checknew", "list", "list&fld=0&sort_on=subject:", "item&item=0&fld=0",
                                           "show&page=folders", "config", "fld_manage", "stub", "list_waste"])
                    self.run("files", site, query=f"cmd={cmd}&utoken={tok}")
                    if self.rng.random() < .2:
                        self.run("files", site, query="")
            finally:
                site.cleanup()

    # -- part 3: mail ---------------------------------------------------------------------
    def corpus_mails(self):
        root = self.args.corpus
        mails = []
        lst = os.path.join(root, "messages.lst")
        if os.path.exists(lst):
            for line in open(lst):
                p = os.path.join(root, "messages", line.strip()) if not line.startswith("messages/") else os.path.join(root, line.strip())
                if os.path.isfile(p):
                    mails.append(("corpus", p))
        gen = os.path.join(root, "xss", "gen_xss_mails.py")
        if os.path.exists(gen):
            d = tempfile.mkdtemp(prefix="qp-sweep-xss.")
            self.tmpdirs.append(d)
            subprocess.run([sys.executable, gen, "--out", d], stdout=subprocess.DEVNULL, check=False)
            for n in sorted(os.listdir(d)):
                if n.endswith(".eml"):
                    mails.append(("xss", os.path.join(d, n)))
        return mails

    HOSTILE_TAGS = {"script", "svg", "iframe", "img", "object", "embed", "math", "base", "meta",
                    "link", "style", "frame", "frameset", "video", "audio", "body", "form", "input", "a"}

    @staticmethod
    def markup_of(page):
        """The page's real markup as the browser parses it: tags, and the attributes that run
        code (on* handlers, javascript: URLs). Encoded text never shows up here."""
        import html.parser

        found = set()

        class P(html.parser.HTMLParser):
            def handle_starttag(self, tag, attrs):
                found.add(("tag", tag))
                for k, v in attrs:
                    if k.startswith("on"):
                        found.add(("attr", f"{tag} {k}"))
                    if v and re.match(r"\s*(javascript|vbscript|data):", v, re.I):
                        found.add(("url", f"{tag} {k}={v[:40]}"))

        try:
            P(convert_charrefs=True).feed(page)
        except Exception as e:  # noqa: BLE001 - a page the parser cannot take is a finding too
            found.add(("parse", str(e)[:80]))
        return found

    def check_encoded(self, page, batch, what):
        """Hostile mail must come out as text: nothing from it may become markup. The clean
        page gives the template's own markup; anything beyond it came from the mail."""
        new = {m for m in self.markup_of(page) - self.clean_markup
               if m[0] != "tag" or m[1] in self.HOSTILE_TAGS}
        if new:
            self.report("mail", f"raw markup in {what}: {sorted(new)[:6]}",
                        "batch:" + ",".join(os.path.basename(p) for p in batch[:30]), b"", {}, {}, b"")

    def hostile_mail(self):
        r = self.rng
        ew = r.choice(["=?utf-8?b?" + "QUFB" * 3000 + "?=", "=?utf-8?q?" + "=4" * 700 + "?=", "=?" * 500,
                       "=?x?q?=?=", "=?utf-8?b?PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==?=", "=?utf-8?z?abc?=",
                       "=?" + "a" * 600 + "?b?YQ==?=", "=?utf-8?q?" + "_" * 6000 + "?=", "=?utf-8*en?q?x?="])
        head = [f"Subject: {ew}", "From: " + r.choice(['"<img src=x onerror=alert(1)>" <a@b>', "a" * 6000,
                                                       "<" * 600, '"unclosed <x@y', "=?utf-8?q?=3Cscript=3E?= <a@b>"]),
                "Date: " + r.choice(["", "Mon, 99 Foo 99999 99:99:99 +9999", "x" * 3000, "1 Jan 1970 00:00:00 -2400",
                                     "Tue, 31 Dec 2147483647 23:59:59 +0000", "-1"]),
                "Content-Type: " + r.choice(["multipart/mixed; boundary=", "multipart/mixed", 'text/plain; charset="' + "x" * 600,
                                             "multipart/alternative; boundary=" + "b" * 2000, "message/rfc822"])]
        if r.random() < .3:
            head += ["X-H%d: v" % i for i in range(r.choice([500, 5000]))]
        if r.random() < .3:
            head += ["Subject: folded"] + ["\tcontinued " + "y" * 100] * r.choice([100, 1000])
        body = r.choice([b"", b"\0" * 100, b"x" * 200000, b"--\n" * 1000, b".\n..\n.\r\n"])
        return ("\n".join(head) + "\n\n").encode("utf-8", "replace") + body

    def mutate_mail(self, data):
        head, sep, body = data.partition(b"\n\n")
        c = self.rng.randrange(4)
        if c == 0:
            return self.mutate_text(head) + sep + body
        if c == 1:
            return data[: self.rng.randrange(len(data) + 1)]
        if c == 2:
            return head.replace(b"\n", b"\n\0", 1) + sep + body
        return self.mutate_text(data)

    def part_mail(self):
        if not os.path.isdir(self.args.corpus):
            print("mail: no corpus, skipped", flush=True)
            return
        mails = self.corpus_mails()
        self.rng.shuffle(mails)
        print(f"mail: {len(mails)} messages", flush=True)
        end = time.monotonic() + self.args.seconds
        batch_size = 25
        users = {"clean": PASSWORD}
        users.update({f"m{b}": PASSWORD for b in range(0, len(mails), batch_size)})
        if self.args.dovecot:
            from harness import Dovecot
            server = Dovecot(users=users)
        else:
            server = FakePop3(users=users)

        def deliver(user, blobs):
            if self.args.dovecot:
                server.add_messages(user, blobs)
                return
            with server._lock:
                server.messages = [m.replace(b"\r\n", b"\n") for m in blobs]
                server.uidls = [f"{user}_{i}" for i in range(len(blobs))]

        with server as pop:
            site = self.make_site(pop)
            try:
                # the clean list page: the template's own markup
                deliver("clean", [b"From: a@b\nSubject: x\n\nx\n"])
                tok = self.login(site, "clean")
                r = site.run(query=f"cmd=checknew&utoken={tok}", env=dict(SAN_ENV))
                self.clean_markup = self.markup_of(r.text)
                listed = 0  # rows on the list pages: shows that the mail really arrived
                for b in range(0, len(mails), batch_size):
                    if time.monotonic() > end or self.counts.get("mail", 0) >= self.args.runs:
                        break
                    batch = [p for _, p in mails[b:b + batch_size]]
                    data = []
                    for p in batch:
                        with open(p, "rb") as f:
                            data.append(f.read())
                    if self.args.mutate_mail and (b // batch_size) % 2:
                        # every other batch: the same mails, damaged, plus synthetic hostile ones
                        data = [self.mutate_mail(d) for d in data] + [self.hostile_mail() for _ in range(5)]
                        batch = batch + ["synthetic"] * 5
                    user = f"m{b}"
                    deliver(user, data)
                    tok = self.login(site, user)
                    if not tok:
                        self.report("mail", "login failed", user, b"", {}, {}, b"")
                        continue
                    for cmd in ("checknew", "list"):
                        r = self.run("mail", site, query=f"cmd={cmd}&utoken={tok}")
                        if r is not None and r.returncode == 0:
                            self.check_encoded(r.text, batch, f"cmd={cmd}")
                            if cmd == "list":
                                listed += len(re.findall(r'<tr class="r[01]"', r.text))
                    for i in range(len(data)):
                        if self.rng.random() < self.args.item_share:
                            self.run("mail", site, query=f"cmd=item&item={i}&fld=0&utoken={tok}")
                    if (b // batch_size) % 10 == 0:
                        print(f"mail: {b + len(batch)}/{len(mails)} delivered, {listed} listed, "
                              f"{len(self.findings)} findings", flush=True)
            finally:
                site.cleanup()

    # -- part 4: hostile POP3 server replies ------------------------------------------------
    def pop_reply(self, verb):
        r = self.rng
        junk = lambda n: bytes(r.randrange(1, 256) for _ in range(n)).replace(b"\n", b"x")
        multi = lambda lines: b"+OK\r\n" + b"".join(l + b"\r\n" for l in lines) + b".\r\n"
        if verb == "STAT":
            return r.choice([b"+OK -5 -1", b"+OK 99999999999 1", b"+OK abc", b"+OK", b"+OK 3",
                             b"+OK 2147483647 2147483647", b"+OK 1 " + b"9" * 600, b"+" + junk(3000)])
        if verb == "UIDL":
            return r.choice([multi([b"1 " + b"u" * r.choice([70, 71, 511, 512, 5000]), b"2 x"]),
                             multi([b"1", b"2 ", b" ", b"x y", b"-1 z", b"99999999999 q"]),
                             multi([b"1 a\0b", b"1 a", b"1 a"]), multi([b"%d u%d" % (i, i) for i in range(1, 3000)]),
                             b"+OK\r\n1 a\r\n", multi([junk(200)])])
        if verb == "LIST":
            return r.choice([multi([b"1 -1", b"2 abc", b"3 99999999999999999999"]), multi([b"1"]),
                             multi([b"%d 10" % i for i in range(1, 3000)]), b"+OK 1 -5", multi([junk(100)])])
        if verb in ("TOP", "RETR"):
            return r.choice([b"+OK\r\n" + b"Subject: " + b"s" * 300000 + b"\r\n\r\nb\r\n.\r\n",
                             b"+OK\r\nSubject: no end\r\n", b"+OK\r\n" + junk(5000) + b"\r\n.\r\n",
                             b"+OK\r\n" + b"..\r\n" * 1000 + b".\r\n", b"-ERR gone",
                             b"+OK\r\n" + b"\0" * 1000 + b"\r\n.\r\n", b"+OK\r\n.x\r\n.\r\n"])
        if verb == "DELE":
            return r.choice([b"-ERR no", b"+" + junk(3000), b""])
        return r.choice([b"+OK " + junk(5000), b"-ERR " + b"e" * 3000, b"+", b"", junk(10)])

    def part_pop(self):
        msgs = [b"From: a@b\nSubject: s%d\n\nx\n" % i for i in range(3)]
        with FakePop3(messages=msgs, users={"p0": PASSWORD}) as pop:
            site = self.make_site(pop)
            try:
                for i in self.bounded("pop"):
                    verbs = self.rng.sample(["STAT", "UIDL", "LIST", "TOP", "RETR", "DELE", "QUIT", "USER", "PASS"],
                                            self.rng.choice([1, 1, 2, 3]))
                    user = f"p{i}"
                    with pop._lock:
                        pop.users[user] = PASSWORD
                        pop.replies = {v: self.pop_reply(v) for v in verbs}
                        pop.uidl_ok = self.rng.random() < .8
                    self.context = {"pop_replies": {k: v[:300].decode("latin-1") + ("..." if len(v) > 300 else "")
                                                    for k, v in pop.replies.items()}, "uidl": pop.uidl_ok}
                    if self.rng.random() < .5:
                        self.run("pop", site, args=["-query", f"cmd=login&user={user}&pass={PASSWORD}"])
                        continue
                    with pop._lock:
                        saved, pop.replies = pop.replies, {}
                    tok = self.login(site, user)
                    with pop._lock:
                        pop.replies = saved
                    if tok:
                        self.run("pop", site, query=f"cmd=checknew&utoken={tok}")
                        if self.rng.random() < .3:
                            self.run("pop", site, query=f"cmd=list&utoken={tok}")
            finally:
                site.cleanup()

    def main(self):
        t0 = time.monotonic()
        try:
            for part in self.args.parts.split(","):
                self.one_part(part)
        finally:
            for d in self.tmpdirs:
                shutil.rmtree(d, ignore_errors=True)
        print(f"total: {sum(self.counts.values())} runs, {len(self.findings)} findings, "
              f"{time.monotonic() - t0:.0f}s; inputs in {self.out}", flush=True)
        return 1 if self.findings else 0

    def one_part(self, part):
        t = time.monotonic()
        getattr(self, "part_" + part)()
        print(f"{part}: {self.counts.get(part, 0)} runs in {time.monotonic() - t:.0f}s, "
              f"{sum(1 for f in self.findings if f['part'] == part)} findings; exit statuses "
              f"{ {rc: n for (p, rc), n in sorted(self.rcs.items()) if p == part} }", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build-asan", "quillpad"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--runs", type=int, default=400, help="most runs per part")
    ap.add_argument("--seconds", type=float, default=120, help="most seconds per part")
    ap.add_argument("--timeout", type=float, default=60, help="seconds before one run counts as a hang")
    ap.add_argument("--parts", default="requests,files,mail,pop")
    ap.add_argument("--corpus", default="/work/shared/corpus")
    ap.add_argument("--item-share", type=float, default=0.2, help="share of fetched mails also opened")
    ap.add_argument("--no-mutate-mail", dest="mutate_mail", action="store_false",
                    help="deliver the corpus only as it is (no damaged or synthetic mails)")
    ap.add_argument("--dovecot", action="store_true",
                    help="deliver the mail part through a real Dovecot (needs root) instead of the fake server")
    ap.add_argument("--out")
    args = ap.parse_args()
    if not os.access(args.bin, os.X_OK):
        sys.exit(f"no program at {args.bin}: build the sanitizer binary first (see --help)")
    return Sweep(args).main()


if __name__ == "__main__":
    sys.exit(main())
