"""Reading mail, side by side in one run: opening a 50 KB message (the whole CGI request: the
session check, the index, the MIME walk, the cleaned HTML alternative and the page), downloading
a 5 MB attachment (instructions per decoded byte), and downloading a 20 MB base64 attachment
against `base64 -d` on the same base64 text. Instruction counts by callgrind (one run each),
peak memory and median wall times from cgi_timer.
A 50 KB plain-text message is opened too, to show the page without the HTML parser's share.
Targets: the 50 KB page <= 3 M instructions; the 5 MB download <= 20 instructions per decoded
byte; the 20 MB download <= 1.0x `base64 -d`; every peak <= 20 MB. Measures only; never fails on
a figure. valgrind is a Debian package the benchmark installs when it is missing."""
import base64
import os
import re
import subprocess
import sys
import tempfile

from harness import Dovecot, Site
from _shared import built_or_compiled, callgrind_ir, close_all, ensure_packages, write_result

RUNS = 5


def head(subject):
    return (f"From: Sender <s@example.org>\nTo: alice@example.test\nSubject: {subject}\n"
            "Date: Tue, 14 Nov 2023 10:00:00 +0000\nMIME-Version: 1.0\n")


def fifty_kb():
    words = "the quick brown fox jumps over the lazy dog and reads the mail of the day".split()
    para = lambda i: " ".join(words[(i + k) % len(words)] for k in range(60))
    plain = "\n\n".join(para(i) for i in range(80))
    rich = "".join(f"<p style=\"color:#333\">{para(i)} <a href=\"https://example.org/{i}\">link</a></p>\n"
                   for i in range(80))
    return (head("Fifty kilobytes") + 'Content-Type: multipart/alternative; boundary="A"\n\n'
            f"--A\nContent-Type: text/plain; charset=utf-8\n\n{plain}\n"
            f"--A\nContent-Type: text/html; charset=utf-8\n\n<html><body>{rich}</body></html>\n--A--\n").encode()


def fifty_kb_plain():
    line = "the quick brown fox jumps over the lazy dog and reads the mail of the day, line %05d\n"
    return (head("Plain fifty kilobytes") + "Content-Type: text/plain; charset=utf-8\n\n"
            + "".join(line % i for i in range(600))).encode()


def with_file(subject, data):
    return (head(subject) + 'Content-Type: multipart/mixed; boundary="M"\n\n--M\nContent-Type: text/plain\n\n'
            "the file\n--M\nContent-Type: application/octet-stream; name=\"f.bin\"\n"
            "Content-Disposition: attachment; filename=\"f.bin\"\nContent-Transfer-Encoding: base64\n\n"
            + base64.encodebytes(data).decode() + "--M--\n").encode()


def main():
    ensure_packages("valgrind")
    tmp = tempfile.mkdtemp(prefix="qp-bench-read.")
    pop = Dovecot(users={"alice": "alicepw"}).start()
    site = Site(settings={"pophost": "127.0.0.1", "port": pop.port, "fetch_min": "0"})
    try:
        with open(os.path.join(site.workarea, "default.dat"), "w") as f:
            f.write("max_download_kbytes 100000\n")
        five = bytes((i * 7919 + (i >> 13)) & 0xFF for i in range(5 * 1024 * 1024))
        twenty = os.urandom(20 * 1024 * 1024)
        small = fifty_kb()
        plain = fifty_kb_plain()
        pop.add_messages("alice", [small, with_file("Five megabytes", five), with_file("Twenty megabytes", twenty),
                                   plain])
        form = site.run(query="").text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = site.run(form={"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        tok = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        page = site.run(query=f"cmd=checknew&utoken={tok}", timeout=300).text
        ids = sorted((int(i) for i in re.findall(r'id="m(\d+)"', page)))
        if len(ids) != 4:
            print(f"read bench: {len(ids)} messages fetched, expected 4", file=sys.stderr)
            return
        timer = built_or_compiled("cgi_timer", tmp)
        results = os.environ.get("QP_BENCH_RESULTS", tmp)

        def measure(label, query, check):
            env = site.cgi_env(query=query + f"&utoken={tok}")
            out = subprocess.run([site.program], env=env, cwd=site.cgi_dir, stdout=subprocess.PIPE,
                                 check=True, timeout=300).stdout
            if not check(out):
                print(f"read bench: {label}: unexpected answer {out[:300]!r}", file=sys.stderr)
            t = subprocess.run([timer, str(RUNS), site.program], env=env, cwd=site.cgi_dir, check=True,
                               stdout=subprocess.PIPE, text=True).stdout.split()
            ir = callgrind_ir([site.program], tmp, env=env, cwd=site.cgi_dir)
            return ir, float(t[0]), int(t[2])

        # The first open fetches nothing more; it marks the messages read, as a reader would.
        for i in ids:
            site.run(query=f"cmd=item&fld=0&item={i}&utoken={tok}", timeout=300)

        ir, ms, rss = measure("50 KB page", f"cmd=item&fld=0&item={ids[0]}",
                              lambda out: b"reads the mail" in out and b"</html>" in out)
        print(f"open a {len(small) / 1024:.0f} KB message: {ir:,} instructions (target <= 3,000,000), "
              f"peak {rss / 1024:.1f} MB, median {ms:.1f} ms")
        rows = [f"open_50kb_ir {ir} peak_kb {rss} ms {ms:.1f}"]
        # The same size of plain text: the page without the HTML parser's share.
        ir, ms, rss = measure("50 KB plain page", f"cmd=item&fld=0&item={ids[3]}",
                              lambda out: b"line 00599" in out and b"</html>" in out)
        print(f"open a {len(plain) / 1024:.0f} KB plain-text message: {ir:,} instructions, "
              f"peak {rss / 1024:.1f} MB, median {ms:.1f} ms")
        rows.append(f"open_50kb_plain_ir {ir} peak_kb {rss} ms {ms:.1f}")

        ir, ms, rss = measure("5 MB download", f"cmd=item&fld=0&item={ids[1]}&part=2",
                              lambda out: out.endswith(five))
        print(f"download a 5 MB attachment: {ir:,} instructions, {ir / len(five):.1f} per decoded byte "
              f"(target <= 20), peak {rss / 1024:.1f} MB, median {ms:.1f} ms")
        rows.append(f"download_5mb_ir {ir} per_byte {ir / len(five):.2f} peak_kb {rss} ms {ms:.1f}")

        ir, ms, rss = measure("20 MB download", f"cmd=item&fld=0&item={ids[2]}&part=2",
                              lambda out: out.endswith(twenty))
        b64_path = os.path.join(tmp, "twenty.b64")
        with open(b64_path, "wb") as f:
            f.write(base64.encodebytes(twenty))
        with open(b64_path, "rb") as stdin:
            ref = callgrind_ir(["base64", "-d"], tmp, stdin=stdin)
        print(f"download a 20 MB attachment: {ir:,} instructions; base64 -d {ref:,}; "
              f"ratio {ir / ref:.2f} (target <= 1.0), peak {rss / 1024:.1f} MB, median {ms:.1f} ms")
        rows.append(f"download_20mb_ir {ir} base64_d_ir {ref} ratio {ir / ref:.3f} peak_kb {rss} ms {ms:.1f}")
        write_result(tmp, "read.txt", "\n".join(rows))
    finally:
        close_all(tmp, pop, site)


if __name__ == "__main__":
    main()
