"""The demo site of `make demo`: quillpad under lighttpd on 127.0.0.1, with a Dovecot POP3
server (user demo, password demo, a mailbox of realistic mail: harness/demo_mail.py) and an SMTP sink, all kept in one folder of
the checkout. The servers run on after this program exits; `stop` ends them.

    /usr/bin/python3 -m harness.demo start|stop|status [--dir DIR] [--port N]

Environment: QP_DEMO_PORT (web port, default 8080; a free one when taken), and
QP_DEMO_POPHOST[:port] / QP_DEMO_SMTPHOST[:port] to use existing mail servers instead of
the local pair. QP_BIN names the program (default build/quillpad).
"""
import argparse
import json
import os
import sys

from .demo_mail import demo_messages
from .site import find_binary
from .stack import Stack
from .util import SOURCE_DIR, port_is_free, stop_pidfile, wait_port

STATE = "demo.json"

HEADER = """Settings of the demo site (written by `make demo`; rewritten at each start).
One "key value" per line; keys are case-insensitive, "#" starts a comment.
A real site keeps this file beside the program as <program name>.ini."""


def _state(d):
    try:
        with open(os.path.join(d, STATE)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def _alive(state):
    return bool(state) and wait_port(state["web_port"], None, 0.5)


def host_port(value, default_port):
    host, _, port = value.partition(":")
    return host, int(port or default_port)


def start(d, port):
    st = _state(d)
    if _alive(st):
        print(f"Quillpad demo already running: {st['url']}")
        return 0
    stop(d, quiet=True)
    if not port_is_free(port):
        print(f"port {port} is taken; using a free one", file=sys.stderr)
        port = 0
    # As a new site starts: deleted mail kept in the trash, long folders paged.
    settings = {"fetch_min": 5, "log": "query form", "no_trash": "false", "use_page_size": "true"}
    pop3 = {"users": {"demo": "demo", "alice": "alicepw"}}
    smtp = {}
    if os.environ.get("QP_DEMO_POPHOST"):
        h, p = host_port(os.environ["QP_DEMO_POPHOST"], 110)
        settings.update(pophost=h, port=p)
        pop3 = False
    if os.environ.get("QP_DEMO_SMTPHOST"):
        h, p = host_port(os.environ["QP_DEMO_SMTPHOST"], 25)
        settings.update(smtphost=h, smtp_port=p)
        smtp = False
    stack = Stack(pop3=pop3, smtp=smtp, dir=d, persistent=True,
                  site={"settings": settings, "header": HEADER, "binary": find_binary(), "dir": d},
                  web={"port": port, "static": {"index.html": REDIRECT}})
    stack.start()
    default_dat = os.path.join(stack.site.workarea, "default.dat")
    if not os.path.exists(default_dat):  # what a new user's data starts from
        with open(default_dat, "w") as f:
            f.write(DEFAULT_DAT)
    if stack.pop3 and stack.pop3.message_count("demo") == 0:
        stack.pop3.add_messages("demo", demo_messages())
    info = stack.info()
    info["web_port"] = stack.web.port
    info["pidfiles"] = [os.path.join(p.dir, "pid") for p in (stack.web, stack.smtp, stack.pop3) if p]
    with open(os.path.join(d, STATE), "w") as f:
        json.dump(info, f, indent=1)
    print(f"Quillpad demo: {info['url']}")
    print("  log in as demo / demo" + (f" (POP3 on 127.0.0.1:{stack.pop3.port})" if stack.pop3 else ""))
    if stack.smtp:
        print(f"  sent mail is stored in {stack.smtp.msgs_dir}")
    print(f"  settings {stack.site.ini_path}, work area {stack.site.workarea}")
    print(f"  log {stack.site.log_file}; stop with: make demo-stop")
    return 0


def stop(d, quiet=False):
    st = _state(d)
    pidfiles = (st or {}).get("pidfiles") or [os.path.join(d, s, "pid") for s in ("web", "smtp", "pop3")]
    stopped = [p for p in pidfiles if stop_pidfile(p)]
    try:
        os.unlink(os.path.join(d, STATE))
    except OSError:
        pass
    if not quiet:
        print("Quillpad demo stopped" if stopped else "Quillpad demo was not running")
    return 0


def status(d):
    st = _state(d)
    if _alive(st):
        print(f"running: {st['url']}")
        return 0
    print("not running")
    return 0


DEFAULT_DAT = """real_name %%user%%
dflt_reply $(user)@example.test
sig Regards, %%user%%
page_size 25
wml_page_size 10
"""

REDIRECT = """<!doctype html><meta charset="utf-8"><meta http-equiv="refresh" content="0; url=/cgi-bin/quillpad">
<title>Quillpad demo</title><a href="/cgi-bin/quillpad">Quillpad</a>
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("action", choices=("start", "stop", "status"))
    ap.add_argument("--dir", default=os.path.join(SOURCE_DIR, "site"))
    ap.add_argument("--port", type=int, default=int(os.environ.get("QP_DEMO_PORT", "8080")))
    a = ap.parse_args()
    d = os.path.abspath(a.dir)
    os.makedirs(d, exist_ok=True)
    return {"start": lambda: start(d, a.port), "stop": lambda: stop(d), "status": lambda: status(d)}[a.action]()


if __name__ == "__main__":
    sys.exit(main())
