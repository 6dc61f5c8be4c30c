"""Sends one message with a 10,000,000-byte attachment through the CGI program (the whole
request: the multipart upload, the POP3 login check, AUTH LOGIN, the streamed base64 message)
and, side by side, the very message it produced through msmtp to the same SMTP server (AUTH
PLAIN). Prints the instruction counts of both (callgrind, one run each), their ratio, the CGI
program's peak memory and the median wall times of interleaved runs.
Targets: <= 0.5x msmtp's instructions, <= 20 MB peak. Measures only; never fails on a figure.
msmtp and valgrind are Debian packages the benchmark installs when they are missing."""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from harness import Dovecot, Site, SmtpSink
from harness.web import encode_multipart
from _shared import callgrind_ir, close_all, ensure_packages, write_result

RUNS = 5
SIZE = 10_000_000


def main():
    ensure_packages("msmtp", "valgrind")
    tmp = tempfile.mkdtemp(prefix="qp-bench-send.")
    pop = Dovecot(users={"alice": "alicepw"}).start()
    smtp = SmtpSink(auth={"alice": "alicepw"}).start()
    site = Site(settings={"pophost": "127.0.0.1", "port": pop.port, "smtphost": "127.0.0.1",
                          "smtp_port": smtp.port, "smtp_auth": "true", "domain": "example.test"})
    try:
        form = site.run(query="").text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = site.run(form={"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        tok = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]

        data = bytes((i * 7919 + (i >> 13)) & 0xFF for i in range(SIZE))
        body, ctype = encode_multipart(
            {"cmd": "send", "utoken": tok, "to": "rcpt@example.test", "subject": "Ten megabytes",
             "message": "The file is attached.\r\n"},
            {"attach": ("anchor.pdf", data, "application/pdf")})
        body_path = os.path.join(tmp, "request.body")
        with open(body_path, "wb") as f:
            f.write(body)
        env = site.cgi_env(method="POST", content_type=ctype, content_length=len(body))
        timer = built_or_compiled("cgi_timer", tmp)

        def quillpad_run():
            with open(body_path, "rb") as stdin:
                out = subprocess.run([timer, "1", site.program], env=env, cwd=site.cgi_dir, stdin=stdin,
                                     check=True, stdout=subprocess.PIPE, text=True).stdout.split()
            return float(out[0]) / 1000, int(out[2])

        smtp.clear()
        quillpad_run()
        msgs = smtp.wait_messages(1, timeout=30)
        if len(msgs) != 1:
            print(f"send bench: the sink stored {len(msgs)} messages, expected 1", file=sys.stderr)
            return
        message = msgs[0]["data"]
        msg_path = os.path.join(tmp, "message.eml")
        with open(msg_path, "wb") as f:
            f.write(message)
        msmtp = ["msmtp", "--host=127.0.0.1", f"--port={smtp.port}", "--tls=off", "--auth=plain", "--user=alice",
                 "--passwordeval=echo alicepw", "--from=alice@example.test", "rcpt@example.test"]

        def msmtp_run():
            with open(msg_path, "rb") as stdin:
                t0 = time.monotonic()
                subprocess.run(msmtp, stdin=stdin, check=True)
                return time.monotonic() - t0

        q_times, m_times, peak = [], [], 0
        for _ in range(RUNS):
            smtp.clear()
            t, rss = quillpad_run()
            q_times.append(t)
            peak = max(peak, rss)
            smtp.clear()
            m_times.append(msmtp_run())
        smtp.clear()
        with open(body_path, "rb") as stdin:
            q_ir = callgrind_ir([site.program], tmp, env=env, cwd=site.cgi_dir, stdin=stdin)
        smtp.clear()
        with open(msg_path, "rb") as stdin:
            m_ir = callgrind_ir(msmtp, tmp, stdin=stdin)
        smtp.clear()
        print(f"message {len(message):,} bytes ({SIZE:,}-byte attachment)")
        print(f"quillpad: {q_ir:,} instructions ({q_ir / len(message):.1f} per message byte), "
              f"peak {peak / 1024:.1f} MB, median {statistics.median(q_times) * 1000:.0f} ms")
        print(f"msmtp:    {m_ir:,} instructions ({m_ir / len(message):.1f} per message byte), "
              f"median {statistics.median(m_times) * 1000:.0f} ms")
        print(f"ratio quillpad/msmtp instructions {q_ir / m_ir:.3f} (target <= 0.5); peak target <= 20 MB")
        write_result(tmp, "send_10mb.txt",
                     f"quillpad_ir {q_ir} msmtp_ir {m_ir} ratio {q_ir / m_ir:.4f} peak_kb {peak} "
                     f"quillpad_ms {statistics.median(q_times) * 1000:.1f} msmtp_ms {statistics.median(m_times) * 1000:.1f}")
    finally:
        close_all(tmp, smtp, pop, site)


if __name__ == "__main__":
    main()
