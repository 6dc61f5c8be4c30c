"""A whole test site in one object: Dovecot + SMTP sink + quillpad settings + lighttpd.

    with Stack(pop3={"users": {"alice": "pw"}, "seed": {"alice": 1000}}) as st:
        st.web.get(st.cgi_path + "?cmd=login")

setup keys (all optional):
    pop3:  False, or {"users": {name: pw}, "seed": {user: count or {"count", "kind", "size"}}}
    smtp:  False, or SmtpSink keyword arguments ({"auth": {...}, ...})
    site:  {"settings": {...}, "templates": ..., "name": "quillpad", "extra": "...",
            "header": comment text, "binary": path, "dir": where (default DIR/site)}
    web:   {"env": {...}, "static": {relative path: text}, "port": N}
    dir:   base directory; with persistent=True the servers outlive this process (the demo)
The pophost/port/smtphost/smtp_port settings are filled from the peers started here.
info() is a JSON-ready summary (URLs, ports, paths) for other languages (see cli.py).
"""
import json
import os

from .pop3 import Dovecot
from .site import Site
from .smtp import SmtpSink
from .util import SOURCE_DIR, make_dir, remove_tree
from .web import Lighttpd


def artifacts_dir(*sub):
    """Where tests put screenshots and other files to look at: $QP_ARTIFACTS, else
    <build>/test-artifacts. Created on demand."""
    base = os.environ.get("QP_ARTIFACTS") or os.path.join(
        os.environ.get("QP_BUILD_DIR") or os.path.join(SOURCE_DIR, "build"), "test-artifacts")
    d = os.path.join(base, *sub)
    os.makedirs(d, exist_ok=True)
    return d


class Stack:
    def __init__(self, pop3=None, smtp=None, site=None, web=None, dir=None, persistent=False):
        self.setup = {"pop3": {} if pop3 is None else pop3, "smtp": {} if smtp is None else smtp,
                     "site": site or {}, "web": web or {}}
        self.persistent = persistent
        self.base_given = dir is not None
        self.dir = make_dir("stack", dir)
        self.pop3 = self.smtp = self.site = self.web = None

    @classmethod
    def from_setup(cls, setup, **kw):
        setup = dict(setup)
        return cls(pop3=setup.get("pop3"), smtp=setup.get("smtp"), site=setup.get("site"),
                   web=setup.get("web"), dir=setup.get("dir"), **kw)

    def _sub(self, name):
        return os.path.join(self.dir, name)

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        p, s, site, w = (self.setup[k] for k in ("pop3", "smtp", "site", "web"))
        keep = True  # sub dirs live inside self.dir, which stop() removes as a whole
        settings = {}
        if p is not False:
            self.pop3 = Dovecot(users=p.get("users"), port=p.get("port", 0), dir=self._sub("pop3"),
                                persistent=self.persistent, keep_dir=keep).start()
            for user, what in (p.get("seed") or {}).items():
                what = what if isinstance(what, dict) else {"count": int(what)}
                self.pop3.seed(user, what.get("count", 10), kind=what.get("kind", "mixed"),
                               size=what.get("size", 300))
            settings.update({"pophost": "127.0.0.1", "port": self.pop3.port})
        if s is not False:
            self.smtp = SmtpSink(dir=self._sub("smtp"), persistent=self.persistent, keep_dir=keep,
                                 **s).start()
            settings.update({"smtphost": "127.0.0.1", "smtp_port": self.smtp.port})
        settings.update(site.get("settings") or {})
        self.site = Site(settings=settings, dir=site.get("dir") or self._sub("site"), name=site.get("name", "quillpad"),
                         templates=site.get("templates"), extra=site.get("extra", ""), keep_dir=keep,
                         header=site.get("header", ""),
                         binary=site.get("binary"))
        docroot = self._sub("htdocs")
        os.makedirs(docroot, exist_ok=True)
        for rel, text in (w.get("static") or {}).items():
            path = os.path.join(docroot, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
        self.web = Lighttpd(cgi_dir=self.site.cgi_dir, docroot=docroot, env=w.get("env"),
                            port=w.get("port", 0), dir=self._sub("web"), persistent=self.persistent,
                            keep_dir=keep).start()

    @property
    def cgi_path(self):
        return self.site.script_name

    @property
    def url(self):
        return self.web.url + self.site.script_name

    def info(self):
        i = {"dir": self.dir, "base_url": self.web.url, "url": self.url,
             "script_name": self.site.script_name, "site_dir": self.site.dir,
             "workarea": self.site.workarea, "log_file": self.site.log_file,
             "ini": self.site.ini_path, "web_dir": self.web.dir}
        if self.pop3:
            i.update(pop3_port=self.pop3.port, pop3_dir=self.pop3.dir, pop3_users=self.pop3.users,
                     mailroot=self.pop3.mailroot)
        if self.smtp:
            i.update(smtp_port=self.smtp.port, smtp_msgs=self.smtp.msgs_dir)
        return i

    def stop(self):
        for peer in (self.web, self.smtp, self.pop3):
            if peer is not None:
                peer.stop()
        if not self.base_given and not os.environ.get("QP_KEEP_PEERS"):
            remove_tree(self.dir)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def write_info(stack, path):
    with open(path, "w") as f:
        json.dump(stack.info(), f, indent=1)
