"""A quillpad site for a test: program, settings file, work area and templates in one dir.

    site = Site(settings={"pophost": "127.0.0.1", "port": pop.port})
    site.cgi_dir            # give it to Lighttpd(cgi_dir=...); the program is /cgi-bin/quillpad
    r = site.run(query="cmd=login")          # or run the program directly, without a server
    r.headers["content-type"], r.text, r.returncode

Layout (dir defaults to a new temp dir):
    DIR/cgi-bin/NAME        symlink to the built program (QP_BIN, or build/quillpad)
    DIR/cgi-bin/NAME.ini    the settings file, found beside the program
    DIR/work/               the work area (users' directories)
    DIR/templates/          the checkout's default set (links to its files, or copies
                            when some are overridden) and the word list words.dat
    DIR/NAME.log            the log file (debug on)
The settings file is written as "key value" lines; a list value writes the key once per
item (body_add, work, match, tpl_set ...). `extra` is appended verbatim (vhost sections).
"""
import atexit
import os
import shutil
import subprocess
import tempfile

from .util import SOURCE_DIR, remove_tree


_sites = []  # removed at exit unless kept, so a forgotten cleanup() leaves no temp dir


@atexit.register
def _cleanup_sites():
    for site in list(_sites):
        site.cleanup()


def find_binary(name="quillpad"):
    """The built program: $QP_BIN / $QP_WHERE_BIN from ctest, else build*/NAME in the checkout."""
    env = {"quillpad": "QP_BIN", "qpwhere": "QP_WHERE_BIN"}.get(name)
    if env and os.environ.get(env):
        return os.environ[env]
    build = os.environ.get("QP_BUILD_DIR")
    for d in ([build] if build else []) + [os.path.join(SOURCE_DIR, "build")]:
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    raise FileNotFoundError(f"no built {name}: set QP_BIN or build into {SOURCE_DIR}/build")


def default_templates():
    return os.path.join(SOURCE_DIR, "templates")


def _replace(src, dst, link):
    """dst becomes a link to src, or a copy of it."""
    if os.path.isdir(dst) and not os.path.islink(dst):
        shutil.rmtree(dst)
    elif os.path.lexists(dst):
        os.unlink(dst)
    if link:
        os.symlink(src, dst)
    elif os.path.isdir(src):
        shutil.copytree(src, dst)
    else:
        shutil.copy2(src, dst)


# What the sanitizer build writes when it finds a fault (AddressSanitizer, UBSan).
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                   b"SUMMARY: UndefinedBehaviorSanitizer")


class SanitizerReport(AssertionError):
    """The program under a sanitizer build reported a fault: the test fails whatever it checks."""


class CgiResult:
    """What one run of the CGI program produced: header lines, body, exit status."""

    def __init__(self, stdout, stderr, returncode):
        self.raw, self.stderr, self.returncode = stdout, stderr, returncode
        if any(mark in (stderr or b"") for mark in SANITIZER_MARKS):
            raise SanitizerReport(stderr.decode("utf-8", "replace")[-4000:])
        self.header_list = []
        self.body = stdout
        for sep in (b"\r\n\r\n", b"\n\n"):
            head, found, rest = stdout.partition(sep)
            if found and b":" in head.split(b"\n", 1)[0]:
                for line in head.replace(b"\r\n", b"\n").split(b"\n"):
                    k, _, v = line.decode("latin-1").partition(":")
                    self.header_list.append((k.strip(), v.strip()))
                self.body = rest
                break
        self.headers = {k.lower(): v for k, v in self.header_list}

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")

    def get_all(self, name):
        return [v for k, v in self.header_list if k.lower() == name.lower()]

    def cookie(self, name):
        """The value of a cookie this response sets, or None."""
        for line in self.get_all("set-cookie"):
            k, _, rest = line.partition("=")
            if k.strip() == name:
                return rest.split(";")[0]
        return None

    def __repr__(self):
        return f"<CgiResult rc={self.returncode} {len(self.body)} bytes>"


class Site:
    def __init__(self, settings=None, dir=None, name="quillpad", binary=None, templates=None,
                 extra="", keep_dir=None, header=""):
        """settings: {key: value or [values]}; templates: None (the default set), a directory,
        or {file name: text} written over a copy of the default set."""
        self.name = name
        self.dir = os.path.abspath(dir) if dir else tempfile.mkdtemp(prefix="qp-site.")
        os.makedirs(self.dir, exist_ok=True)
        os.chmod(self.dir, 0o755)
        self.keep_dir = keep_dir if keep_dir is not None else bool(dir or os.environ.get("QP_KEEP_PEERS"))
        if not self.keep_dir:
            _sites.append(self)
        self.binary = os.path.abspath(binary or find_binary("quillpad"))
        self.cgi_dir = os.path.join(self.dir, "cgi-bin")
        self.workarea = os.path.join(self.dir, "work")
        self.log_file = os.path.join(self.dir, f"{name}.log")
        os.makedirs(self.cgi_dir, exist_ok=True)
        os.makedirs(self.workarea, exist_ok=True)
        self.program = os.path.join(self.cgi_dir, name)
        if os.path.lexists(self.program):
            os.unlink(self.program)
        os.symlink(self.binary, self.program)
        self.templates = self._templates(templates)
        self.settings = {
            "templates": self.templates,
            "workarea": self.workarea,
            "log_file": self.log_file,
            "debug": "true",
            "pophost": "127.0.0.1",
            "smtphost": "127.0.0.1",
            "domain": "example.test",
            # Repeated wrong passwords are answered slowly; tests count them instead.
            "login_fail_delay": "0",
        }
        self.settings.update(settings or {})
        self.extra = extra
        self.header = header  # comment lines written at the top of the file
        self.write_settings()

    def _templates(self, templates):
        """The site's template directory: the default set (linked, so edits of the checkout
        show at once; copied when some files are overridden) and the spelling word list
        words.dat that the build made beside the program."""
        if isinstance(templates, str):
            return os.path.abspath(templates)
        d = os.path.join(self.dir, "templates")
        os.makedirs(d, exist_ok=True)
        src = default_templates()
        for fname in os.listdir(src) if os.path.isdir(src) else []:
            _replace(os.path.join(src, fname), os.path.join(d, fname), link=templates is None)
        for fname, text in (templates or {}).items():
            p = os.path.join(d, fname)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            if os.path.lexists(p):
                os.unlink(p)
            with open(p, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
        words = os.path.join(os.path.dirname(os.path.realpath(self.binary)), "words.dat")
        if os.path.exists(words) and not (templates and "words.dat" in templates):
            _replace(words, os.path.join(d, "words.dat"), link=True)
        return d

    @property
    def ini_path(self):
        return os.path.join(self.cgi_dir, f"{self.name}.ini")

    @property
    def script_name(self):
        return f"/cgi-bin/{self.name}"

    def write_settings(self, **changes):
        """Rewrite the settings file, with changes (key=value; None removes a key)."""
        for k, v in changes.items():
            if v is None:
                self.settings.pop(k, None)
            else:
                self.settings[k] = v
        lines = []
        for k, v in self.settings.items():
            for item in (v if isinstance(v, (list, tuple)) else [v]):
                lines.append(f"{k} {item}")
        head = "".join(f"# {l}\n".replace("# \n", "#\n") for l in self.header.splitlines())
        text = head + "\n".join(lines) + "\n" + (self.extra.rstrip("\n") + "\n" if self.extra else "")
        tmp = self.ini_path + ".tmp"
        with open(tmp, "w") as f:
            f.write(text)
        os.rename(tmp, self.ini_path)

    def user_dirs(self):
        """Every directory in the work area that holds a user data file."""
        out = []
        for root, dirs, files in os.walk(self.workarea):
            if "user.dat" in files:
                out.append(root)
        return out

    def read_log(self):
        try:
            with open(self.log_file, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def cgi_env(self, query="", method="GET", content_type=None, content_length=None,
                cookies=None, remote_addr="127.0.0.1", server_name="127.0.0.1", path_info="",
                env=None):
        e = {
            "PATH": "/usr/bin:/bin",
            "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_NAME": server_name,
            "SERVER_PORT": "80",
            "SERVER_PROTOCOL": "HTTP/1.1",
            "SCRIPT_NAME": self.script_name,
            "SCRIPT_FILENAME": self.program,
            "REQUEST_METHOD": method,
            "QUERY_STRING": query,
            "REMOTE_ADDR": remote_addr,
            "HTTP_USER_AGENT": "qp-harness",
        }
        if path_info:
            e["PATH_INFO"] = path_info
        if content_type:
            e["CONTENT_TYPE"] = content_type
        if content_length is not None:
            e["CONTENT_LENGTH"] = str(content_length)
        if cookies:
            e["HTTP_COOKIE"] = "; ".join(f"{k}={v}" for k, v in cookies.items())
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):  # a sanitizer build reports as the run asks
            if os.environ.get(name):
                e[name] = os.environ[name]
        e.update(env or {})
        return e

    def run(self, query="", method=None, body=None, form=None, args=(), cwd=None, timeout=60,
            **env_kw):
        """Run the program once as a CGI (no web server). form: urlencoded POST fields."""
        import urllib.parse
        if form is not None:
            body = urllib.parse.urlencode(form, doseq=True).encode()
            env_kw.setdefault("content_type", "application/x-www-form-urlencoded")
        if body is not None:
            env_kw.setdefault("content_length", len(body))
        method = method or ("POST" if body is not None else "GET")
        env = self.cgi_env(query=query, method=method, **env_kw)
        p = subprocess.run([self.program, *args], input=body or b"", env=env, cwd=cwd or self.cgi_dir,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return CgiResult(p.stdout, p.stderr, p.returncode)

    def query(self, query, timeout=60, **env_kw):
        """Command-line mode: `quillpad -query QUERY`; returns the CgiResult (no header)."""
        env = self.cgi_env(query="", **env_kw)
        p = subprocess.run([self.program, "-query", query], env=env, cwd=self.cgi_dir,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        r = CgiResult(b"", p.stderr, p.returncode)
        r.raw = r.body = p.stdout
        return r

    _last_tcode = None

    def sign_in(self, user, password):
        """Signs in through the login form (with a time code never used before, as a browser
        would) and returns the session token from the cookie, or None when refused."""
        import re
        import time
        for _ in range(3):
            m = re.search(r'name="tcode" value="(\d+)"', self.run(query="").text)
            if m and m.group(1) != Site._last_tcode:
                break
            time.sleep(1.05)  # the code counts seconds
        Site._last_tcode = m.group(1)
        r = self.run(form={"cmd": "login", "user": user, "pass": password, "tcode": m.group(1)})
        return next((c.split("=", 1)[1].split(";")[0] for c in r.get_all("set-cookie") if c.startswith("utok=")),
                    None)

    def cleanup(self):
        """Remove the site's temp dir (kept when a dir was given or QP_KEEP_PEERS is set)."""
        if not self.keep_dir:
            remove_tree(self.dir)
        if self in _sites:
            _sites.remove(self)

    stop = cleanup

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False
