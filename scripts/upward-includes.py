#!/usr/bin/env python3
"""Counts #include lines that reach from a lower layer up into a higher one.

Layers, bottom to top (a file may include its own layer and those below it):
  lib -> config -> request -> template -> net -> account -> message -> folder
  -> fetch -> abook -> send -> filter, admin, spell -> top
"net" is the socket layer in quillpad/pop/ (tcplib, network, tls_*, the line
reader); the rest of quillpad/pop/ and quillpad/fetch/ is the fetch layer.
"top" is the program's start-up and dispatch in quillpad/request/, which run
every command and so may include anything.

  scripts/upward-includes.py          counts per pair of layers and the total
  scripts/upward-includes.py -v       also every upward include line
Run from the checkout root (or pass it with -C DIR).
"""
import re
import sys
from collections import Counter
from pathlib import Path

ORDER = ["lib", "config", "request", "template", "net", "account", "message",
         "folder", "fetch", "abook", "send", ("filter", "admin", "spell"), "top"]
RANK = {}
for rank, names in enumerate(ORDER):
    for name in (names if isinstance(names, tuple) else (names,)):
        RANK[name] = rank

NET_FILES = re.compile(r"^(tcplib|network|tls_stream|tls_policy|line_reader)\.(h|cpp)$")
TOP_FILES = re.compile(r"^(main|startup|dispatch|dispatch_tables|handlers_pending|request_hooks)\.cpp$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:lib|quillpad)/[^"]+)"')


def layer_of(rel):
    """Layer of a path relative to the root, or None when it is in no layer."""
    parts = rel.split("/")
    if parts[0] == "lib" and len(parts) == 2:
        return "lib"
    if parts[0] != "quillpad" or len(parts) != 3:
        return None
    if parts[1] == "pop":
        return "net" if NET_FILES.match(parts[2]) else "fetch"
    if parts[1] == "request" and TOP_FILES.match(parts[2]):
        return "top"
    return parts[1] if parts[1] in RANK else None


def main(argv):
    root = Path(".")
    verbose = "-v" in argv
    if "-C" in argv:
        root = Path(argv[argv.index("-C") + 1])
    pairs = Counter()
    lines = []
    for path in sorted(list(root.glob("lib/*.[ch]*")) + list(root.glob("quillpad/*/*.[ch]*"))):
        rel = path.relative_to(root).as_posix()
        low = layer_of(rel)
        if low is None:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for n, text in enumerate(f, 1):
                m = INCLUDE.match(text)
                if not m:
                    continue
                high = layer_of(m.group(1))
                if high is not None and RANK[high] > RANK[low]:
                    pairs[(low, high)] += 1
                    lines.append(f"{rel}:{n}: {m.group(1)}")
    for (low, high), count in sorted(pairs.items(), key=lambda p: (RANK[p[0][0]], RANK[p[0][1]])):
        print(f"{low} -> {high}: {count}")
    print(f"total: {sum(pairs.values())}")
    if verbose:
        print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
