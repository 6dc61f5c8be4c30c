"""The spelling checker's cost. Every spelling request loads the whole main word list (the
102,000 words the build made from wamerican) before it does anything else, so that load is
the price of each step of a check. Prints the instruction counts (callgrind, one run each)
of the bare compiled CGI, of the suggestion page for a word in one of the largest buckets
("co"), of the check page after one replacement, and of `quillpad -spell` with the full list
and with a one-word list (their difference over the word count is the load's cost per word);
the ratios to the bare CGI; and the median wall times of the suggestion page and the bare
CGI. Target: one load is a single pass without an allocation per word, so a spelling page
stays within a few milliseconds. Measures only; never fails on a figure."""
import os
import re
import statistics
import subprocess
import tempfile

from harness import Dovecot, Site
from _shared import built_or_compiled, callgrind_ir, close_all, ensure_packages, write_result

RUNS = 15
TEXT = ("Dear team, the comittee will meet on Tuesday to discus the anual budjet. Plese send your "
        "sugestions before the meeting, and bring the recieved invoices. Thank you for your patiense.\r\n") * 4


def median_ms(timer, program, env, cwd):
    out = subprocess.run([timer, str(RUNS), program], env=env, cwd=cwd, check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()
    return float(out[0])


def main():
    ensure_packages("valgrind")
    tmp = tempfile.mkdtemp(prefix="qp-bench-spell.")
    pop = Dovecot(users={"alice": "alicepw"}).start()
    site = Site(settings={"port": pop.port, "fetch_min": "100000"})
    try:
        words = os.path.join(site.templates, "words.dat")
        with open(words, "rb") as f:
            nwords = f.read().count(b"\n")
        form = site.run(query="").text
        tcode = re.search(r'name="tcode" value="(\d+)"', form).group(1)
        r = site.run(form={"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
        tok = [c for c in r.get_all("set-cookie") if c.startswith("utok=")][0].split(";")[0][5:]
        page = site.run(form={"utoken": tok, "message": TEXT, "spell_check": "1"}).text
        links = dict((w, n) for n, w in re.findall(r"wordi=(\d+)&amp;fld=0\">([^<]*)</a>", page))
        fix_env = site.cgi_env(query=f"cmd=spell_fix&wordi={links['comittee']}&utoken={tok.replace('@', '%40')}")
        if "committee" not in site.run(query=fix_env["QUERY_STRING"]).text:
            print("spell bench: no suggestion page for 'comittee'")
            return

        bare = built_or_compiled("bare_cgi", tmp)
        timer = built_or_compiled("cgi_timer", tmp)
        b_ir = callgrind_ir([bare], tmp, env=fix_env, cwd=site.cgi_dir)
        fix_ir = callgrind_ir([site.program], tmp, env=fix_env, cwd=site.cgi_dir)
        body = f"utoken={tok}&wordi={links['budjet']}&spell_value=budget&spell_set=1".encode()
        body_path = os.path.join(tmp, "set.body")
        with open(body_path, "wb") as f:
            f.write(body)
        set_env = site.cgi_env(method="POST", content_type="application/x-www-form-urlencoded",
                               content_length=len(body))
        with open(body_path, "rb") as stdin:
            set_ir = callgrind_ir([site.program], tmp, env=set_env, cwd=site.cgi_dir, stdin=stdin)

        one = os.path.join(tmp, "one")
        os.makedirs(one)
        with open(os.path.join(one, "words.dat"), "w") as f:
            f.write("the\n")
        cli = lambda cwd: callgrind_ir([site.program, "-spell"], tmp, cwd=cwd, input=b"the\n")
        full_ir, one_ir = cli(site.templates), cli(one)
        per_word = (full_ir - one_ir) / max(nwords - 1, 1)

        b_ms = median_ms(timer, bare, fix_env, site.cgi_dir)
        fix_ms = median_ms(timer, site.program, fix_env, site.cgi_dir)
        print(f"word list: {nwords:,} words")
        print(f"bare CGI:              {b_ir:>12,} instructions, median {b_ms:.2f} ms")
        print(f"suggestion page (co):  {fix_ir:>12,} instructions (ratio {fix_ir / b_ir:.1f}), median {fix_ms:.2f} ms "
              f"(ratio {fix_ms / b_ms:.1f})")
        print(f"replace a word:        {set_ir:>12,} instructions (ratio {set_ir / b_ir:.1f})")
        print(f"-spell, full list:     {full_ir:>12,} instructions; one-word list {one_ir:,}; "
              f"load {per_word:.1f} instructions per word")
        write_result(tmp, "spell.txt",
                     f"words {nwords} bare_ir {b_ir} fix_ir {fix_ir} set_ir {set_ir} load_ir_per_word {per_word:.2f} "
                     f"bare_ms {b_ms:.3f} fix_ms {fix_ms:.3f}")
    finally:
        close_all(tmp, pop, site)


if __name__ == "__main__":
    main()
