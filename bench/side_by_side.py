"""Quillpad side by side with its peers on the same mail, in one run: for every request of
the table below, Quillpad's callgrind instructions (one request), its wall time as a ratio
to the bare compiled CGI run the same way in the same round, its CPU time and peak memory;
mpop fetching the same mailbox in the same rounds; and the older C web-mail program's
figures as recorded on this machine (labelled "recorded": it is not run here).

Mail: alice holds 1,000 mixed messages made by the corpus generator (the same generator,
seed and count as the recorded run); bob holds 9,998 small generated messages (list pages,
checks and sign-in cost the same whatever the bodies hold). Dovecot serves both on
loopback. The harness's site logs with debug on, as the recorded run did. List pages are warm: the server check that
a sign-in leaves for the next list page is made, untimed, right after each sign-in. Requests run the program directly as a CGI (fork/exec, page to a pipe), like the
bare CGI; nothing passes through a web server.

  QP_BENCH_ROUNDS   rounds of timing (default 3)
  QP_BENCH_NO_CG=1  no callgrind pass
  QP_BENCH_SMALL=1  alice gets 200 messages and bob 1,000 (a quick look, not the table)

Measures only; never fails on a figure."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

from harness import Dovecot, Site
from _shared import built_or_compiled, close_all

ROUNDS = int(os.environ.get("QP_BENCH_ROUNDS", "3"))
CALLGRIND = os.environ.get("QP_BENCH_NO_CG") != "1"
SMALL = os.environ.get("QP_BENCH_SMALL") == "1"
ALICE_N = 200 if SMALL else 1000
BOB_N = 1000 if SMALL else 9998
CORPUS_GEN = os.environ.get("QP_CORPUS_GEN", "/work/shared/corpus/gen_mailbox.py")

# The older program's callgrind instructions (daemon child + CGI stub) and wall x hello,
# recorded 12 Dec 2026 on this machine; mpop's first fetch of the same 1,000 messages.
RECORDED = {
    ("list_p1", "alice"): ("1.95 M", "x3.2"), ("list_p1", "bob"): ("1.91 M", "x3.5"),
    ("list_250", "alice"): ("20.5 M", "x5.3"), ("list_250", "bob"): ("21.0 M", "x7.2"),
    ("check_new1", "alice"): ("115 M (rebuilds its index)", "x36"),
    ("check_new1", "bob"): ("1,165 M (rebuilds its index)", "x434"),
    ("signin_folders", "alice"): ("0.71 M sign-in + 1.59 M folders page", "x3.1 + x4.4"),
    ("signin_folders", "bob"): ("0.71 M sign-in + 4.55 M folders page", "x3.9 + x7.8"),
    ("first_fetch", "alice"): ("mpop 2,793 M (recorded)", ""),
}
TARGET = {
    ("list_p1", "alice"): 1.8e6, ("list_p1", "bob"): 3.6e6, ("list_250", "alice"): 10e6,
    ("list_250", "bob"): 10e6, ("check_new1", "bob"): 58e6, ("signin_folders", "bob"): 3.6e6,
    ("first_fetch", "alice"): 1400e6,
}
LABEL = {
    "list_p1": "list page 1, 10 rows", "list_250": "list page 1, 250 rows",
    "check_new1": "check with 1 new message", "signin_folders": "sign-in, folders page (POP3 login)",
    "first_fetch": "first fetch, every message",
}


class Child:
    """Runs a program under rusage_run (bench/rusage_run.c) and returns (wall s, CPU s,
    peak KB, page bytes) of that program alone."""
    runner = None

    @staticmethod
    def run(argv, env, body=b"", cwd=None):
        p = subprocess.run([Child.runner, *argv], env=env, cwd=cwd, input=body, capture_output=True)
        m = re.search(rb"RUSAGE ([\d.]+) ([\d.]+) (\d+)", p.stderr)
        if not m:
            return 0.0, 0.0, 0, p.stdout
        return float(m.group(1)) / 1000, float(m.group(2)) / 1000, int(m.group(3)), p.stdout


def callgrind(argv, env, body=b"", cwd=None, tmp="/tmp"):
    out = os.path.join(tmp, f"cg.{os.getpid()}.{time.monotonic_ns()}")
    cmd = ["/usr/bin/valgrind", "-q", "--tool=callgrind", "--vgdb=no", f"--callgrind-out-file={out}", *argv]
    p = subprocess.run(cmd, env=env, cwd=cwd, input=body, capture_output=True)
    with open(out) as f:
        m = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    os.remove(out)
    return int(m.group(1)) if m else 0, p.stdout


def fmt_ir(n):
    return f"{n / 1e6:,.2f} M" if n else "-"


def fill_mixed(pop, user, count, tmp):
    """count messages from the corpus generator (seed 7, mixed), or the harness's mixed mail
    when the generator is not there."""
    md = pop.maildir(user)
    out = os.path.join(tmp, user + "-md")
    gen = subprocess.run([sys.executable, CORPUS_GEN, "--count", str(count - 2 if count > 2 else count),
                          "--seed", "7", "--profile", "mixed", "--format", "maildir", "--out", out],
                         capture_output=True)
    if gen.returncode != 0:
        print(f"corpus generator unavailable: {user} gets the harness's mixed mail", file=sys.stderr)
        pop.seed(user, count, kind="mixed", size=3000)
        return
    blobs = []
    for sub in ("cur", "new"):
        d = os.path.join(out, sub)
        if os.path.isdir(d):
            for name in sorted(os.listdir(d)):
                with open(os.path.join(d, name), "rb") as f:
                    blobs.append(f.read())
    while len(blobs) < count:
        blobs.append(b"Subject: filler %d\n\nx\n" % len(blobs))
    md.add(blobs[:count])


class Bench:
    def __init__(self, tmp):
        self.tmp = tmp
        self.pop = Dovecot(users={"alice": "alicepw", "bob": "bobpw"}).start()
        self.site = Site(settings={"port": self.pop.port, "fetch_min": "0", "use_page_size": "true",
                                   "mcache_kbytes": "-1", "default_max_dmsgs": "100000",
                                   "default_max_dkbytes": "1000000", "default_quota": "100000000",
                                   "pop_timeout": "60"})
        self.bare = self.built("bare_cgi")
        Child.runner = self.built("rusage_run")
        self.tok = {}
        self.samples = {}  # (op, user) -> list of (wall, bare wall, cpu, rss)
        self.ir = {}

    def built(self, name):
        return built_or_compiled(name, self.tmp)

    def fill(self):
        fill_mixed(self.pop, "alice", ALICE_N, self.tmp)
        self.pop.seed("bob", BOB_N, kind="plain", size=300)

    def env(self, query="", method="GET", body=b""):
        kw = {}
        if method == "POST":
            kw = {"content_type": "application/x-www-form-urlencoded", "content_length": len(body)}
        return self.site.cgi_env(query=query, method=method, **kw)

    def login_form(self, user, page=None):
        form = self.site.run(query="").text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        f = {"cmd": "login", "user": user, "pass": user + "pw", "tcode": tcode, "page_size": "10"}
        if page:
            f["page"] = page
        return urllib.parse.urlencode(f).encode()

    def sign_in(self, user):
        body = self.login_form(user)
        r = self.site.run(body=body, content_type="application/x-www-form-urlencoded")
        tok = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        self.tok[user] = tok
        q = urllib.parse.quote(tok)
        self.site.run(query=f"cmd=checknew&page_size=10&utoken={q}", timeout=3600)
        return tok

    def request(self, op, user):
        """(argv env body) of one request, and a step to run before it (untimed)."""
        q = urllib.parse.quote(self.tok[user])
        prog = [self.site.program]
        if op == "list_p1":
            return prog, self.env(f"cmd=list&fld=0&page_size=10&utoken={q}"), b"", None
        if op == "list_250":
            return prog, self.env(f"cmd=list&fld=0&page_size=250&utoken={q}"), b"", None
        if op == "check_new1":
            def deliver():
                self.pop.add_messages(user, [b"From: late@example.test\nSubject: late %d\n"
                                              b"Message-ID: <late%d@bench>\n\nnew\n" % (time.monotonic_ns(), time.monotonic_ns())])
            return prog, self.env(f"cmd=checknew&page_size=10&utoken={q}"), b"", deliver
        if op == "signin_folders":
            holder = {}

            def form():
                holder["body"] = self.login_form(user, page="folders")
            return prog, None, holder, form
        if op == "first_fetch":
            def empty():
                udir = [d for d in self.site.user_dirs() if user in d][0]
                shutil.rmtree(os.path.join(udir, "0"), ignore_errors=True)
            return prog, self.env(f"cmd=checknew&page_size=10&utoken={q}"), b"", empty
        raise ValueError(op)

    def one(self, op, user, measure):
        argv, env, body, before = self.request(op, user)
        if before:
            before()
        signin = isinstance(body, dict)
        if signin:  # the sign-in form, made by the step before
            body = body["body"]
            env = self.env(method="POST", body=body)
        result = measure(argv, env, body)
        if signin:  # a sign-in ends the earlier session: go on with the new one
            m = re.search(rb"utok=([^;\r\n]+)", result[-1])
            if m:
                self.tok[user] = m.group(1).decode()
            # The check a sign-in leaves for the first list page, done here untimed so
            # that the list pages measured stay warm ones.
            self.site.run(query="cmd=checknew&page_size=10&utoken=" + urllib.parse.quote(self.tok[user]))
        return result

    def mpop(self):
        d = os.path.join(self.tmp, "mpop")
        os.makedirs(d, exist_ok=True)
        rc = os.path.join(d, "mpoprc")
        with open(rc, "w") as f:
            f.write(f"defaults\ntls off\nauth user\nkeep on\nonly_new off\naccount a\nhost 127.0.0.1\n"
                    f"port {self.pop.port}\nuser alice\npassword alicepw\ndelivery maildir {d}/md\n"
                    f"uidls_file {d}/uidls\n")
        os.chmod(rc, 0o600)
        argv = [shutil.which("mpop"), "-C", rc, "-q", "a"]

        def clear():
            shutil.rmtree(os.path.join(d, "md"), ignore_errors=True)
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(d, "md", sub))
            if os.path.exists(os.path.join(d, "uidls")):
                os.remove(os.path.join(d, "uidls"))
        return argv, clear

    def run(self):
        self.fill()
        for user in ("alice", "bob"):
            t0 = time.monotonic()
            self.sign_in(user)
            print(f"# {user}: first sign-in and fetch of {ALICE_N if user == 'alice' else BOB_N} messages "
                  f"took {time.monotonic() - t0:.1f} s (untimed set-up)", flush=True)
        plan = [(op, u) for op in ("list_p1", "list_250", "check_new1", "signin_folders") for u in ("alice", "bob")]
        plan.append(("first_fetch", "alice"))
        mp = self.mpop() if shutil.which("mpop") else None
        mpop_s = []
        bare_env = self.env("size=8000")
        for r in range(ROUNDS):
            for op, user in plan:
                bw = Child.run([self.bare], bare_env, b"", self.site.cgi_dir)[0]
                w, cpu, rss, _ = self.one(op, user, lambda a, e, b: Child.run(a, e, b, self.site.cgi_dir))
                self.samples.setdefault((op, user), []).append((w, bw, cpu, rss))
            if mp:
                mp[1]()
                mpop_s.append(Child.run(mp[0], dict(os.environ), b"")[:3])
            print(f"# round {r + 1} of {ROUNDS} done", flush=True)
        if CALLGRIND:
            self.ir["bare"] = callgrind([self.bare], bare_env, b"", self.site.cgi_dir, self.tmp)[0]
            for op, user in plan:
                self.ir[(op, user)] = self.one(op, user, lambda a, e, b: callgrind(a, e, b, self.site.cgi_dir, self.tmp))[0]
                print(f"# callgrind {op} {user}: {fmt_ir(self.ir[(op, user)])}", flush=True)
            if mp:
                mp[1]()
                self.ir["mpop"] = callgrind(mp[0], dict(os.environ), b"", None, self.tmp)[0]
        self.report(plan, mpop_s)

    def report(self, plan, mpop_s):
        print(f"\nQuillpad side by side ({ROUNDS} rounds; medians). alice: {ALICE_N} mixed messages; "
              f"bob: {BOB_N} small ones. Wall ratio: Quillpad / bare CGI of the same round.")
        print(f"bare CGI: {fmt_ir(self.ir.get('bare', 0))} instructions\n")
        print("| work | mailbox | Quillpad Ir | target | wall ms (x bare) | CPU ms | peak KB | recorded peer Ir | peer x hello |")
        print("|---|---|---|---|---|---|---|---|---|")
        for op, user in plan:
            s = self.samples[(op, user)]
            w = statistics.median(x[0] for x in s)
            ratio = statistics.median(x[0] / x[1] for x in s)
            cpu = statistics.median(x[2] for x in s)
            rss = max(x[3] for x in s)
            ir = self.ir.get((op, user), 0)
            tgt = TARGET.get((op, user))
            peer = RECORDED.get((op, user), ("-", "-"))
            print(f"| {LABEL[op]} | {user} | {fmt_ir(ir)} | {fmt_ir(tgt) if tgt else '-'} | {w * 1000:.1f} (x{ratio:.1f}) | "
                  f"{cpu * 1000:.1f} | {rss:,} | {peer[0]} | {peer[1]} |")
        if mpop_s:
            w = statistics.median(x[0] for x in mpop_s)
            cpu = statistics.median(x[1] for x in mpop_s)
            print(f"| first fetch, mpop (measured here) | alice | {fmt_ir(self.ir.get('mpop', 0))} | - | {w * 1000:.1f} | "
                  f"{cpu * 1000:.1f} | {max(x[2] for x in mpop_s):,} | - | - |")
        print("\nrecorded: the older web-mail program and mpop as measured on this machine on 12 Dec 2026 "
              "(shared anchors); not run by this benchmark.")


def run_bench(cls, prefix):
    """Runs cls(tmp).run() in a temp dir of its own, and cleans up whatever happens (the
    object's pop and site, then the temp dir)."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    b = cls(tmp)
    try:
        b.run()
    finally:
        close_all(tmp, b.pop, b.site)


def main():
    run_bench(Bench, "qp-side.")


if __name__ == "__main__":
    main()
