"""Times the message list page of a 1,000-message and a 9,998-message folder against a
bare compiled CGI program started the same way (fork/exec with the same CGI environment,
page to /dev/null), and prints the median times, their ratio and the peak memory of the
child (ru_maxrss). No new-mail check: the session is made once against Dovecot, then
fetch_min keeps the list pages from contacting the server. Measures only; never fails on a
figure. Targets: ratio <= 2.0 at 1,000 messages; < 50 ms and < 20 MB at 9,998.
Both programs load libc as a shared library; quillpad links only the C++ runtime in."""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from harness import Dovecot, Site
from _shared import built_or_compiled, close_all, write_result

RUNS = 25


def measure(timer, program, env, cwd):
    """(median seconds to exit, median seconds to the complete page, peak KB)."""
    out = subprocess.run([timer, str(RUNS), program], env=env, cwd=cwd, check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()
    return float(out[0]) / 1000, float(out[1]) / 1000, int(out[2])


def index_lines(count):
    out = []
    for k in range(1, count + 1):
        fields = [str(k), f"uidl{k}", "read," if k % 3 else "", f"<m{k}@bench>", f"Benchmark message {k}",
                  f"Sender {k} <sender{k}@example.test>", "20", "Test User <user@example.test>",
                  f"Tue, 14 Nov 2023 {k % 24:02d}:{k % 60:02d}:00 +0000", "", "3", "127.0.0.1", "1", "alice",
                  str(1000 + k), "text/plain", "", "", "", "", "", "", "110", ""]
        out.append("\t".join(fields) + "\t\n")
    return "".join(out)


def main():
    tmp = tempfile.mkdtemp(prefix="qp-bench.")
    pop = Dovecot(users={"alice": "alicepw"}).start()
    site = Site(settings={"port": pop.port, "fetch_min": "0", "use_page_size": "true"})
    try:
        with open(os.path.join(site.workarea, "default.dat"), "w") as f:
            f.write("page_size 25\n")
        form = site.run(query="").text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = site.run(form={"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        tok = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        query = "cmd=list&fld=0&utoken=" + tok.replace("@", "%40")
        site.run(query="cmd=checknew&utoken=" + tok.replace("@", "%40"))  # the fetch time is now set
        site.write_settings(fetch_min="100000")
        udir = site.user_dirs()[0]
        env = site.cgi_env(query=query)
        bare = built_or_compiled("bare_cgi", tmp)
        timer = built_or_compiled("cgi_timer", tmp)
        b_time, _, b_rss = measure(timer, bare, env, site.cgi_dir)
        print(f"bare CGI: median {b_time * 1000:.2f} ms, peak {b_rss / 1024:.1f} MB")
        print("list pages: 'exit' is the time until the program ended (the user lock released); "
              "'page' is the time until the whole page was written")
        for count in (1000, 9998):
            os.makedirs(os.path.join(udir, "0"), exist_ok=True)
            with open(os.path.join(udir, "0", "index.dat"), "w") as f:
                f.write(index_lines(count))
            check = site.run(query=query)
            rows = check.text.count('<tr class="r')
            if rows != 25:
                print(f"list page of {count}: expected 25 rows, got {rows}", file=sys.stderr)
            # The bare program again right before: on a busy machine the ratio then compares
            # neighbouring measurements.
            b_time = measure(timer, bare, env, site.cgi_dir)[0]
            t, p, rss = measure(timer, site.program, env, site.cgi_dir)
            print(f"list {count:5d} msgs (bare {b_time * 1000:.2f} ms): exit {t * 1000:.2f} ms (ratio {t / b_time:.2f}), "
                  f"page {p * 1000:.2f} ms (ratio {p / b_time:.2f}), peak {rss / 1024:.1f} MB")
            write_result(tmp, f"list_{count}.txt",
                         f"exit_ms {t * 1000:.3f} page_ms {p * 1000:.3f} bare_ms {b_time * 1000:.3f} peak_kb {rss}")
    finally:
        close_all(tmp, pop, site)


if __name__ == "__main__":
    main()
