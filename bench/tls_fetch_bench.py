"""The first fetch of 1,000 messages over POP3 with TLS from the first byte (port 995 style),
Quillpad against mpop fetching the same mailbox over TLS from the same Dovecot, in one run:
callgrind instructions of one fetch each (handshake, certificate check, login, every
message), and wall and CPU time over QP_BENCH_ROUNDS rounds. Target: Quillpad at most
1.0x mpop's instructions. The certificate comes from a CA made here; both programs check
it against that CA.

  QP_BENCH_ROUNDS   rounds of timing (default 3)
  QP_BENCH_NO_CG=1  no callgrind pass
  QP_BENCH_SMALL=1  200 messages (a quick look)

Measures only; never fails on a figure."""
import os
import shutil
import statistics
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _shared import built_or_compiled  # noqa: E402
from side_by_side import Child, callgrind, fill_mixed, fmt_ir, run_bench  # noqa: E402

from harness import Dovecot, Site, TestCA  # noqa: E402

ROUNDS = int(os.environ.get("QP_BENCH_ROUNDS", "3"))
CALLGRIND = os.environ.get("QP_BENCH_NO_CG") != "1"
COUNT = 200 if os.environ.get("QP_BENCH_SMALL") == "1" else 1000


class TlsFetch:
    def __init__(self, tmp):
        self.tmp = tmp
        self.ca = TestCA(os.path.join(tmp, "ca"))
        cert = self.ca.issue("pop", dns=["localhost"], ips=["127.0.0.1"])
        self.pop = Dovecot(users={"alice": "alicepw"}, tls=cert).start()
        self.site = Site(settings={"port": self.pop.tls_port, "pop_tls": "tls", "tls_ca_file": self.ca.cert_file,
                                   "fetch_min": "0", "mcache_kbytes": "-1", "default_max_dmsgs": "100000",
                                   "default_max_dkbytes": "1000000", "default_quota": "100000000",
                                   "pop_timeout": "60"})
        Child.runner = built_or_compiled("rusage_run", tmp)

    def sign_in(self):
        tok = self.site.sign_in("alice", "alicepw")
        if not tok:
            raise SystemExit("sign-in over TLS failed:\n" + self.site.read_log()[-2000:])
        self.query = "cmd=checknew&page_size=10&utoken=" + urllib.parse.quote(tok)
        self.site.run(query=self.query, timeout=3600)

    def quillpad(self):
        """argv, env of one first fetch, and the step that empties the cache before it."""
        def empty():
            udir = self.site.user_dirs()[0]
            shutil.rmtree(os.path.join(udir, "0"), ignore_errors=True)
        return [self.site.program], self.site.cgi_env(query=self.query), empty

    def mpop(self):
        d = os.path.join(self.tmp, "mpop")
        os.makedirs(d, exist_ok=True)
        rc = os.path.join(d, "mpoprc")
        with open(rc, "w") as f:
            f.write(f"defaults\ntls on\ntls_starttls off\ntls_trust_file {self.ca.cert_file}\nauth user\n"
                    f"keep on\nonly_new off\naccount a\nhost 127.0.0.1\nport {self.pop.tls_port}\n"
                    f"user alice\npassword alicepw\ndelivery maildir {d}/md\nuidls_file {d}/uidls\n")
        os.chmod(rc, 0o600)

        def clear():
            shutil.rmtree(os.path.join(d, "md"), ignore_errors=True)
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(d, "md", sub))
            if os.path.exists(os.path.join(d, "uidls")):
                os.remove(os.path.join(d, "uidls"))
        return [shutil.which("mpop"), "-C", rc, "-q", "a"], dict(os.environ), clear

    def run(self):
        fill_mixed(self.pop, "alice", COUNT, self.tmp)
        self.sign_in()
        runs = {"Quillpad": self.quillpad()}
        if shutil.which("mpop"):
            runs["mpop"] = self.mpop()
        samples = {name: [] for name in runs}
        for _ in range(ROUNDS):
            for name, (argv, env, before) in runs.items():
                before()
                w, cpu, rss, _ = Child.run(argv, env, b"", self.site.cgi_dir)
                samples[name].append((w, cpu, rss))
        ir = {}
        if CALLGRIND:
            for name, (argv, env, before) in runs.items():
                before()
                ir[name] = callgrind(argv, env, b"", self.site.cgi_dir, self.tmp)[0]
        inbox = os.path.join(self.site.user_dirs()[0], "0")
        messages = len([f for f in os.listdir(inbox) if f.startswith("m_")])
        print(f"\nFirst fetch of {COUNT} messages over POP3 with TLS ({ROUNDS} rounds; medians); "
              f"Quillpad's cache holds {messages} message files afterwards.\n")
        print("| program | instructions | wall ms | CPU ms | peak KB |")
        print("|---|---|---|---|---|")
        for name, s in samples.items():
            print(f"| {name} | {fmt_ir(ir.get(name, 0))} | {statistics.median(x[0] for x in s) * 1000:.1f} | "
                  f"{statistics.median(x[1] for x in s) * 1000:.1f} | {max(x[2] for x in s):,} |")
        if ir.get("Quillpad") and ir.get("mpop"):
            print(f"\nQuillpad / mpop instructions: {ir['Quillpad'] / ir['mpop']:.2f}x (target at most 1.0x)")


if __name__ == "__main__":
    run_bench(TlsFetch, "qp-tlsbench.")
