"""The cost of mail rules on a fetch. 1,000 messages wait on Dovecot; one inbox check fetches
them all, once with no rules and once with 50 rules (40 on headers, 10 on the body, about 5 %
of the messages matching one: those are moved to a folder). Prints the instruction counts
(callgrind, one run each) of both fetches and of the bare compiled CGI, and what the rules
add. Target: the rules add at most 10 % to the fetch; the body is read once for all body
rules. Measures only; never fails on a figure."""
import os
import re
import shutil
import tempfile

from harness import Dovecot, Site
from _shared import built_or_compiled, callgrind_ir, close_all, ensure_packages, write_result

COUNT = 1000


def message(k):
    tag = " [weekly digest]" if k % 20 == 0 else ""
    body = "".join(f"Line {n} of message {k}: the quick brown fox jumps over the lazy dog.\r\n" for n in range(25))
    return (f"From: Sender {k} <sender{k}@example.test>\r\nTo: Alice <alice@example.test>\r\n"
            f"Cc: team{k % 7}@example.test\r\nSubject: Report number {k}{tag}\r\n"
            f"Message-ID: <m{k}@bench.test>\r\nDate: Tue, 14 Nov 2023 10:{k % 60:02d}:00 +0000\r\n\r\n{body}").encode()


def rules():
    out = []
    heads = ["From", "Subject", "To", "CC", "Sender"]
    for i in range(39):
        out.append((heads[i % 5], f"no-such-text-{i}", "Move", "work"))
    out.append(("Subject", "[WEEKLY DIGEST]", "Move", "work"))  # 5 % of the messages
    for i in range(10):
        out.append(("Body", f"absent phrase {i}", "Move", "work"))
    return [f"rule {n} {h}\t{t}\t{a}\t{f}\t\t0\t" for n, (h, t, a, f) in enumerate(out)]


def main():
    ensure_packages("valgrind")
    tmp = tempfile.mkdtemp(prefix="qp-bench-rules.")
    pop = Dovecot(users={"alice": "alicepw"}).start()
    site = Site(settings={"port": pop.port, "fetch_min": "0", "default_max_dmsgs": "5000",
                          "default_max_dkbytes": "100000", "pop_delete_default": "false"})
    try:
        form = site.run(query="").text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = site.run(form={"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        tok = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        udir = site.user_dirs()[0]
        snapshot = os.path.join(tmp, "user")
        shutil.copytree(udir, snapshot)
        pop.add_messages("alice", [message(k) for k in range(1, COUNT + 1)])
        env = site.cgi_env(query="cmd=checknew&utoken=" + tok.replace("@", "%40"))

        def fetch(rule_lines):
            shutil.rmtree(udir)
            shutil.copytree(snapshot, udir)
            dat = os.path.join(udir, "user.dat")
            with open(dat) as f:
                lines = [l for l in f.read().splitlines() if not l.startswith(("has_checksum", "checksum"))]
            with open(dat, "w") as f:
                f.write("\n".join(lines + ["folder 3 work"] + rule_lines) + "\n")
            ir = callgrind_ir([site.program], tmp, env=env, cwd=site.cgi_dir)
            with open(os.path.join(udir, "0", "index.dat")) as f:
                inbox = sum(1 for l in f if l.count("\t") > 10)
            moved_path = os.path.join(udir, "3", "index.dat")
            moved = sum(1 for _ in open(moved_path)) if os.path.exists(moved_path) else 0
            return ir, inbox, moved

        bare = built_or_compiled("bare_cgi", tmp)
        b_ir = callgrind_ir([bare], tmp, env=env, cwd=site.cgi_dir)
        plain_ir, plain_in, _ = fetch([])
        rules_ir, rules_in, moved = fetch(rules())
        print(f"bare CGI: {b_ir:,} instructions")
        print(f"fetch of {COUNT} messages, no rules: {plain_ir:,} instructions ({plain_in} in the inbox)")
        print(f"fetch with 50 rules (40 header, 10 body): {rules_ir:,} instructions "
              f"({rules_in} in the inbox, {moved} moved)")
        print(f"the rules add {100.0 * (rules_ir - plain_ir) / plain_ir:.1f} % (target: at most 10 %), "
              f"{(rules_ir - plain_ir) / COUNT:,.0f} instructions a message")
        write_result(tmp, "rules.txt", f"plain_ir {plain_ir} rules_ir {rules_ir} moved {moved}")
    finally:
        close_all(tmp, pop, site)


if __name__ == "__main__":
    main()
