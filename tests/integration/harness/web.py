"""lighttpd with mod_cgi on a free loopback port, plus a small HTTP client for tests.

    with Lighttpd(cgi_dir=site.cgi_dir, docroot=static_dir, env={"TZ": "UTC"}) as web:
        r = web.get("/cgi-bin/quillpad?cmd=login")
        r.status, r.headers["content-type"], r.text

/cgi-bin/NAME[/extra] runs CGI_DIR/NAME (SCRIPT_NAME=/cgi-bin/NAME, PATH_INFO=/extra);
every other path is a static file of the docroot. `env` is added to each CGI's environment.
Logs in the state dir: error.log, access.log and cgi-stderr.log (what CGIs write to stderr).
lighttpd 1.4 percent-decodes PATH_INFO; REQUEST_URI keeps the raw form.
"""
import http.client
import os
import shutil
import urllib.parse
import uuid

from .util import Peer, PeerError, launch, start_with_port_retry

LIGHTTPD = "/usr/sbin/lighttpd"


def _q(s):
    """A lighttpd string literal (only \\" is an escape there)."""
    return '"' + str(s).replace('"', '\\"') + '"'


class Response:
    def __init__(self, status, reason, headers, body):
        self.status, self.reason, self.body = status, reason, body
        self.header_list = headers                     # [(name, value)] as sent
        self.headers = {k.lower(): v for k, v in headers}  # last one wins

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")

    def get_all(self, name):
        return [v for k, v in self.header_list if k.lower() == name.lower()]

    def cookies(self):
        """name -> value of every Set-Cookie."""
        out = {}
        for v in self.get_all("set-cookie"):
            pair = v.split(";", 1)[0]
            if "=" in pair:
                k, val = pair.split("=", 1)
                out[k.strip()] = val.strip()
        return out

    def __repr__(self):
        return f"<Response {self.status} {len(self.body)} bytes>"


def encode_multipart(fields=None, files=None):
    """(body, content_type) for fields {name: str} and files {name: (filename, bytes, type)}."""
    boundary = "----qpBoundary" + uuid.uuid4().hex
    parts = []
    for name, value in (fields or {}).items():
        values = value if isinstance(value, (list, tuple)) else [value]
        for v in values:
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'
                         .encode() + (v if isinstance(v, bytes) else str(v).encode()) + b"\r\n")
    for name, item in (files or {}).items():
        filename, data = item[0], item[1]
        ctype = item[2] if len(item) > 2 else "application/octet-stream"
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; '
                     f'filename="{filename}"\r\nContent-Type: {ctype}\r\n\r\n'.encode() + data + b"\r\n")
    parts.append(f"--{boundary}--\r\n".encode())
    return b"".join(parts), f"multipart/form-data; boundary={boundary}"


class HttpClient:
    """Requests to 127.0.0.1:self.port, for any web server peer."""

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def request(self, method, path, body=None, headers=None, cookies=None, timeout=60):
        """One HTTP request (no redirects followed). cookies: {name: value}."""
        h = dict(headers or {})
        if cookies:
            h["Cookie"] = "; ".join(f"{k}={v}" for k, v in cookies.items())
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            return Response(r.status, r.reason, r.getheaders(), r.read())
        finally:
            conn.close()

    def get(self, path, query=None, **kw):
        if query:
            path += ("&" if "?" in path else "?") + (query if isinstance(query, str)
                                                     else urllib.parse.urlencode(query))
        return self.request("GET", path, **kw)

    def post_form(self, path, fields, **kw):
        body = urllib.parse.urlencode(fields, doseq=True).encode()
        h = {"Content-Type": "application/x-www-form-urlencoded"}
        h.update(kw.pop("headers", {}) or {})
        return self.request("POST", path, body=body, headers=h, **kw)

    def post_multipart(self, path, fields=None, files=None, **kw):
        body, ctype = encode_multipart(fields, files)
        h = {"Content-Type": ctype}
        h.update(kw.pop("headers", {}) or {})
        return self.request("POST", path, body=body, headers=h, **kw)


class Lighttpd(Peer, HttpClient):
    kind = "web"

    def __init__(self, cgi_dir=None, docroot=None, env=None, port=0, dir=None, user=None,
                 persistent=False, keep_dir=None, cgi_prefix="/cgi-bin/"):
        super().__init__(dir, persistent, keep_dir)
        self.cgi_dir = os.path.abspath(cgi_dir) if cgi_dir else None
        self.docroot = os.path.abspath(docroot) if docroot else None
        self.env = dict(env or {})
        self.user = user
        self.cgi_prefix = cgi_prefix
        self.port = port
        self._want_port = port

    def _config(self, port):
        d = self.dir
        lines = [
            'server.modules = ("mod_alias", "mod_setenv", "mod_cgi", "mod_accesslog")',
            'server.bind = "127.0.0.1"',
            f"server.port = {port}",
            f"server.document-root = {_q(self.docroot)}",
            f"server.errorlog = {_q(d + '/error.log')}",
            f"accesslog.filename = {_q(d + '/access.log')}",
            f"server.breakagelog = {_q(d + '/cgi-stderr.log')}",
            f"server.upload-dirs = ( {_q(d + '/uploads')} )",
            f"server.pid-file = {_q(d + '/lighttpd.pid')}",
            "server.max-request-size = 65536",  # KiB: 64 MiB uploads
            "server.max-connections = 1024",
            'index-file.names = ( "index.html" )',
            'mimetype.assign = ( ".html" => "text/html; charset=utf-8", ".css" => "text/css",',
            '  ".js" => "text/javascript", ".png" => "image/png", ".gif" => "image/gif",',
            '  ".jpg" => "image/jpeg", ".svg" => "image/svg+xml", ".txt" => "text/plain; charset=utf-8" )',
        ]
        if self.cgi_dir:
            lines.append(f"alias.url = ( {_q(self.cgi_prefix)} => {_q(self.cgi_dir + '/')} )")
            lines.append(f'$HTTP["url"] =~ {_q("^" + self.cgi_prefix)} {{ cgi.assign = ( "" => "" ) }}')
        if self.user:
            import grp
            import pwd
            gid = pwd.getpwnam(self.user).pw_gid
            lines.append(f"server.username = {_q(self.user)}")
            lines.append(f"server.groupname = {_q(grp.getgrgid(gid).gr_name)}")
        if self.env:
            lines.append("setenv.add-environment = (")
            lines += [f"  {_q(k)} => {_q(v)}," for k, v in self.env.items()]
            lines.append(")")
        return "\n".join(lines) + "\n"

    def _start(self):
        if not os.path.exists(LIGHTTPD):
            raise PeerError("lighttpd is not installed (run scripts/install-deps.sh)")
        if not self.docroot:
            self.docroot = os.path.join(self.dir, "htdocs")
            os.makedirs(self.docroot, exist_ok=True)
        os.makedirs(os.path.join(self.dir, "uploads"), exist_ok=True)
        if self.user:
            shutil.chown(self.dir, self.user)
            shutil.chown(os.path.join(self.dir, "uploads"), self.user)
        conf = os.path.join(self.dir, "lighttpd.conf")

        def once(port):
            with open(conf, "w") as f:
                f.write(self._config(port))
            proc = launch([LIGHTTPD, "-D", "-f", conf], os.path.join(self.dir, "stdout.log"),
                          persistent=self.persistent)
            return proc, lambda: self.read_log("stdout.log") + self.read_log("error.log")

        return start_with_port_retry(self, self._want_port, once, "lighttpd")

