"""Start a Stack for a test written in another language, and stop it when that test ends.

    /usr/bin/python3 -m harness.cli '{"pop3": {"users": {"alice": "pw"}}, "web": {...}}'

    /usr/bin/python3 -m harness.cli fake pop3|smtp '{"seed": 20, "uidl": false}'

Prints one JSON line (Stack.info(), or {"error": text}) and keeps the servers up until its
standard input reaches end of file: the parent holds the pipe, so the servers go away
when the parent closes it, exits or is killed. tests/e2e/helpers.js uses this.
"""
import json
import sys

from .stack import Stack


def fake(argv):
    """A FakePop3/FakeSmtp with JSON keyword arguments; "messages" may be strings and
    {"seed": N} generates N mixed messages. Prints "PORT=n"."""
    from .fake import FakePop3, FakeSmtp
    kind = argv[0] if argv else ""
    kw = json.loads(argv[1]) if len(argv) > 1 else {}
    if kind == "pop3":
        if "seed" in kw:
            from .seed import make_messages
            kw["messages"] = make_messages(int(kw.pop("seed")))
        kw["messages"] = [m.encode() if isinstance(m, str) else m for m in kw.get("messages", [])]
        server = FakePop3(**kw)
    elif kind == "smtp":
        server = FakeSmtp(**kw)
    else:
        sys.exit("usage: python3 -m harness.cli fake pop3|smtp [JSON]")
    with server:
        print(f"PORT={server.port}", flush=True)
        sys.stdin.read()
    return 0


def main():
    if sys.argv[1:2] == ["fake"]:
        return fake(sys.argv[2:])
    setup = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
    try:
        stack = Stack.from_setup(setup).start()
    except Exception as e:  # report, so the caller does not wait for a line forever
        print(json.dumps({"error": str(e)}), flush=True)
        return 1
    try:
        print(json.dumps(stack.info()), flush=True)
        sys.stdin.read()
    finally:
        stack.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
