"""A user's stored mail as the files hold it, and the checks the fault tests make after
every fault: user.dat whole (its line count equals its "checksum" line), every index line a
record with a number of its own and a message file, no message file without a record, and
each test message held exactly once, whole or as a headers-only placeholder.

    visitor = Visitor.cgi(site, "alice", "alicepw")       # the program run directly
    visitor = Visitor.http(web, path, "alice", "alicepw")  # through a web server
    visitor.login(); visitor.get(cmd="checknew")
    problems = store_problems(udir)                         # [] when the store is sound
    held = held_messages(udir)                              # {"<fault.3@example.test>": [...]}
"""
import collections
import glob
import os
import re
import urllib.parse

MSG_FILE = re.compile(r"m_(\d+)\.dat")
ROW = re.compile(r'<tr class="r[01]" id="m(\d+)">')


def fault_message(n, lines=20, width=60):
    """Message n: Message-ID <fault.n@example.test>, subject "fault n", body lines that
    name it and a last line "END-n", so a file shows whether it arrived whole."""
    body = "".join(f"BODY-{n} line {i} " + "x" * width + "\n" for i in range(lines))
    return (f"From: Sender {n} <sender{n}@example.test>\nTo: alice@example.test\n"
            f"Subject: fault {n}\nMessage-ID: <fault.{n}@example.test>\n"
            f"Date: Mon, 1 Dec 2025 10:{n % 60:02d}:00 +0000\n\n{body}END-{n}\n").encode()


def user_dat_problems(path):
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("utf-8", "replace").split("\n")
    except OSError as e:
        return [f"{path}: {e.strerror}"]
    if lines and lines[-1] == "":
        lines.pop()
    else:
        return [f"{path}: last line cut off"]
    if not lines or not lines[0].startswith("has_checksum"):
        return [f"{path}: no has_checksum line"]
    last = lines[-1].split(" ", 1)
    if last[0] != "checksum" or len(last) < 2 or not last[1].isdigit():
        return [f"{path}: no checksum line at the end"]
    if int(last[1]) != len(lines):
        return [f"{path}: {len(lines)} lines, checksum says {last[1]}"]
    if not any(l.startswith("pophost 0 ") for l in lines):
        return [f"{path}: no pophost line"]
    return []


def read_index(path):
    """The records of an index file: dicts with id, uidl, flags, mid, subject, fields."""
    recs = []
    with open(path, "rb") as f:
        for raw in f.read().decode("utf-8", "replace").split("\n"):
            fields = raw.rstrip("\r").split("\t")
            if len(fields) < 14:
                continue
            recs.append({"id": fields[0], "uidl": fields[1], "flags": fields[2], "mid": fields[3],
                         "subject": fields[4], "fields": len(fields)})
    return recs


def index_lines_problems(path):
    """Lines of an index that are not whole records (a torn append or write)."""
    out = []
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        out.append(f"{path}: last line cut off")
    for k, raw in enumerate(data.decode("utf-8", "replace").split("\n")):
        if raw and len(raw.split("\t")) < 24:
            out.append(f"{path} line {k + 1}: {len(raw.split(chr(9)))} fields: {raw[:80]!r}")
    return out


def folders(udir):
    """{folder number: directory} for every folder directory of the user."""
    out = {}
    for d in glob.glob(os.path.join(udir, "*")):
        name = os.path.basename(d)
        if os.path.isdir(d) and re.fullmatch(r"-?\d+", name):
            out[int(name)] = d
    return out


def user_dirs(workarea):
    """Every user directory: one with user.dat, or only with the "user_<pid>.tmp" of a
    request killed between removing the old user.dat and renaming the new one into
    place (the next request reads that file)."""
    out = []
    for root, _, files in os.walk(workarea):
        if "user.dat" in files or any(f.startswith("user_") and f.endswith(".tmp") for f in files):
            out.append(root)
    return out


def user_data_file(udir):
    """user.dat, or the newest temporary user data file when user.dat is missing."""
    path = os.path.join(udir, "user.dat")
    if os.path.exists(path):
        return path
    tmps = glob.glob(os.path.join(udir, "user_*.tmp"))
    return max(tmps, key=os.path.getmtime) if tmps else path


def store_problems(udir):
    """Everything wrong with a user's files; [] when user.dat, every index and every
    message file agree."""
    problems = user_dat_problems(user_data_file(udir))
    for n, d in sorted(folders(udir).items()):
        index = os.path.join(d, "index.dat")
        files = {m.group(1) for f in os.listdir(d) if (m := MSG_FILE.fullmatch(f))}
        if not os.path.exists(index):
            if files:
                problems.append(f"folder {n}: message files but no index")
            continue
        problems += index_lines_problems(index)
        recs = read_index(index)
        ids = collections.Counter(r["id"] for r in recs)
        problems += [f"folder {n}: number {i} used by {c} records" for i, c in ids.items() if c > 1]
        for r in recs:
            if r["id"] not in files and "new," not in r["flags"]:
                problems.append(f"folder {n}: record {r['id']} ({r['subject']}) has no message file")
        problems += [f"folder {n}: m_{i}.dat has no record" for i in sorted(files - set(ids))]
    return problems


def held_messages(udir, skip=()):
    """{Message-ID: [(folder, record, file bytes or None)]} over every folder but `skip`."""
    out = collections.defaultdict(list)
    for n, d in folders(udir).items():
        index = os.path.join(d, "index.dat")
        if n in skip or not os.path.exists(index):
            continue
        for r in read_index(index):
            try:
                with open(os.path.join(d, f"m_{r['id']}.dat"), "rb") as f:
                    data = f.read()
            except OSError:
                data = None
            out[r["mid"]].append((n, r, data))
    return out


def is_whole(data, n):
    return data is not None and f"END-{n}\n".encode() in data and \
        all(f"BODY-{n} line {i} ".encode() in data for i in range(3))


def is_placeholder(data):
    return data is not None and b"Fernmail_flags: rbody," in data


class Visitor:
    """One signed-in user, through the program run directly or through a web server."""

    def __init__(self, send, user, password):
        self.send, self.user, self.password = send, user, password
        self.tok = None

    @classmethod
    def cgi(cls, site, user, password, timeout=120):
        def send(query, form, cookies):
            r = site.run(query=query, form=form, cookies=cookies, timeout=timeout)
            jar = dict(c.split(";", 1)[0].split("=", 1) for c in r.get_all("set-cookie"))
            return r.text, jar
        return cls(send, user, password)

    @classmethod
    def http(cls, web, path, user, password, timeout=120):
        def send(query, form, cookies):
            full = path + ("?" + query if query else "")
            if form is None:
                r = web.get(full, cookies=cookies, timeout=timeout)
            else:
                r = web.post_form(full, form, cookies=cookies, timeout=timeout)
            return r.text, r.cookies()
        return cls(send, user, password)

    def login(self):
        page, _ = self.send("", None, None)
        m = re.search(r'name="tcode" value="(\d+)"', page)
        fields = {"cmd": "login", "user": self.user, "pass": self.password}
        if m:
            fields["tcode"] = m.group(1)
        page, jar = self.send("", fields, None)
        if "utok" not in jar:
            raise AssertionError(f"{self.user}: sign-in failed: {page[:2000]}")
        self.tok = jar["utok"]
        return page

    def cookies(self):
        return {"utok": self.tok} if self.tok else None

    def get(self, **q):
        q["utoken"] = self.tok
        return self.send(urllib.parse.urlencode(q), None, self.cookies())[0]

    def post(self, **fields):
        fields["utoken"] = self.tok
        return self.send("", fields, self.cookies())[0]

    def rows(self, folder=0):
        return ROW.findall(self.get(cmd="list", fld=str(folder), page_size="1000"))
