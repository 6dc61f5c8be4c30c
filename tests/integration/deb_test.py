"""The Debian package on this machine, as a site administrator meets it: `make deb` on a copy
of the checkout, lintian, `apt-get install ./quillpad_....deb`, lighttpd running the program
through the package's snippet against a Dovecot, log rotation, an upgrade to a repacked newer
copy, then remove and purge.

It installs and removes the package `quillpad` system-wide (as root), so runs are serialised
by a lock file, and it refuses to run where the package or its work area is already present:
it would otherwise take over a real site. Everything it adds is removed at the end.
The build happens in QP_DEB_WORK (default: build-deb/ in the checkout), so that ccache finds
the objects of the last run at the same paths.
"""
import fcntl
import glob
import gzip
import grp
import hashlib
import os
import pwd
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import Dovecot, HttpClient, Lighttpd
from harness.util import SOURCE_DIR, Peer, launch, remove_tree, start_with_port_retry

PKG = "quillpad"
CGI = "/usr/lib/cgi-bin/quillpad"
SETTINGS = "/etc/quillpad/quillpad.ini"
WORKAREA = "/var/lib/quillpad"
LOGDIR = "/var/log/quillpad"
LIGHTTPD_SNIPPET = "/etc/lighttpd/conf-available/50-quillpad.conf"
LIGHTTPD_ENABLED = "/etc/lighttpd/conf-enabled/50-quillpad.conf"
APACHE_SNIPPET = "/etc/apache2/conf-available/quillpad.conf"
APACHE_ENABLED = "/etc/apache2/conf-enabled/quillpad.conf"
# a2enconf remembers that the administrator enabled it
APACHE_STATE = "/var/lib/apache2/conf/enabled_by_admin/quillpad"
OWNED_PATHS = (WORKAREA, LOGDIR, "/etc/quillpad", LIGHTTPD_ENABLED, APACHE_ENABLED, APACHE_STATE)
USERS = {"alice": "alicepw"}
LOCK = "/run/lock/quillpad-deb-test.lock"
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
# Unattended upgrades keep a changed configuration file and put the new one beside it.
KEEP_CONFFILES = ["-o", "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold"]


def run(cmd, timeout=300, env=None, check=True):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                       env=env, text=True, errors="replace")
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} exited with {r.returncode}:\n{r.stdout[-6000:]}")
    return r.stdout


def apt_get(*args):
    return run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", *args],
               timeout=900, env=APT_ENV)


def package_status():
    """dpkg's status word of the package ("installed", "config-files", ...), or ""."""
    r = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", PKG],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return r.stdout.split(" ") if r.returncode == 0 else ["", ""]


def copy_checkout(dest):
    """The checkout's files (tracked and new, not ignored ones) copied to dest."""
    remove_tree(dest)
    out = subprocess.run(["git", "-C", SOURCE_DIR, "ls-files", "-z", "--cached", "--others",
                          "--exclude-standard"], stdout=subprocess.PIPE, check=True).stdout
    for rel in filter(None, out.decode().split("\0")):
        src = os.path.join(SOURCE_DIR, rel)
        if not os.path.lexists(src):  # deleted but not yet committed
            continue
        os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
        shutil.copy2(src, os.path.join(dest, rel), follow_symlinks=False)


def snapshot(root):
    """path -> (kind and mode, owner, group, content hash) of everything under root."""
    out = {}
    for d, dirs, files in os.walk(root):
        for name in [""] + dirs + files:
            p = os.path.join(d, name) if name else d
            st = os.lstat(p)
            digest = None
            if stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_uid, st.st_gid, digest)
    return out


def owner_and_mode(path):
    st = os.stat(path)
    return pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name, st.st_mode & 0o7777


class SystemLighttpd(Lighttpd):
    """lighttpd as Debian configures it (/etc/lighttpd/lighttpd.conf with the modules the
    administrator enabled, running CGI programs as www-data), moved to a free loopback
    port with its pid file, logs and uploads in its own directory."""

    def __init__(self):
        super().__init__(user="www-data")

    def _config(self, port):
        d = self.dir
        with open("/etc/lighttpd/lighttpd.conf") as f:
            conf = f.read()
        changes = [
            (r"^server\.port\s*=.*$", f'server.port = {port}\nserver.bind = "127.0.0.1"'),
            (r"^server\.pid-file\s*=.*$", f'server.pid-file = "{d}/lighttpd.pid"'),
            (r"^server\.errorlog\s*=.*$",
             f'server.errorlog = "{d}/error.log"\nserver.breakagelog = "{d}/cgi-stderr.log"'),
            (r"^server\.upload-dirs\s*=.*$", f'server.upload-dirs = ( "{d}/uploads" )'),
            (r"^server\.document-root\s*=.*$", f'server.document-root = "{self.docroot}"'),
            # a listener on every IPv6 address: this one stays on 127.0.0.1
            (r"^include_shell \"/usr/share/lighttpd/use-ipv6\.pl.*$", ""),
        ]
        for pattern, repl in changes:
            conf, n = re.subn(pattern, lambda m: repl, conf, flags=re.M)
            if n != 1:
                raise AssertionError(f"/etc/lighttpd/lighttpd.conf: {pattern} matched {n} times")
        return conf


class SnippetApache(Peer, HttpClient):
    """Apache with Debian's enabled modules (mods-enabled, run as www-data) and, of the
    enabled configuration snippets, only Quillpad's: it alone has to make the program
    answer. Its own top-level file puts it on a free loopback port with its pid file,
    logs and sockets in its own directory."""
    kind = "web"

    def __init__(self):
        super().__init__()
        self.port = 0

    def _config(self, port):
        d = self.dir
        return f"""ServerRoot /etc/apache2
ServerName 127.0.0.1
DefaultRuntimeDir {d}
PidFile {d}/apache2.pid
Mutex file:{d} default
User www-data
Group www-data
ErrorLog {d}/error.log
LogLevel warn
Listen 127.0.0.1:{port}
IncludeOptional mods-enabled/*.load
IncludeOptional mods-enabled/*.conf
DocumentRoot {d}/htdocs
<Directory />
    AllowOverride None
    Require all denied
</Directory>
Include {APACHE_ENABLED}
"""

    def _start(self):
        d = self.dir
        for sub in ("htdocs", "socks"):  # socks: where Debian's cgid.conf puts its socket
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        conf = os.path.join(d, "apache2.conf")
        # the variables Debian's module snippets are written with (cgid's ScriptSock, ...)
        env = dict(os.environ, APACHE_RUN_USER="www-data", APACHE_RUN_GROUP="www-data",
                   APACHE_RUN_DIR=d, APACHE_LOCK_DIR=d, APACHE_LOG_DIR=d,
                   APACHE_PID_FILE=os.path.join(d, "apache2.pid"))

        def once(port):
            with open(conf, "w") as f:
                f.write(self._config(port))
            proc = launch(["/usr/sbin/apache2", "-f", conf, "-DFOREGROUND"],
                          os.path.join(d, "stdout.log"), env=env)
            return proc, lambda: self.read_log("stdout.log") + self.read_log("error.log")

        return start_with_port_retry(self, 0, once, "apache2")


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installs a package: needs root")
        os.makedirs(os.path.dirname(LOCK), exist_ok=True)
        cls.lock = open(LOCK, "w")
        fcntl.flock(cls.lock, fcntl.LOCK_EX)
        status = package_status()[0]
        present = [p for p in OWNED_PATHS if os.path.lexists(p)]
        if status not in ("", "not-installed") or present:
            cls.lock.close()
            raise AssertionError(f"the package is here already (dpkg: {status or 'unknown'}; "
                                 f"{', '.join(present) or 'no files'}): this test would take "
                                 f"over that site; purge it and remove those paths first")
        cls.work = os.path.abspath(os.environ.get("QP_DEB_WORK") or os.path.join(SOURCE_DIR, "build-deb"))
        os.makedirs(cls.work, exist_ok=True)
        for old in glob.glob(os.path.join(cls.work, "quillpad*")):
            os.remove(old)
        cls.tmp = tempfile.mkdtemp(prefix="qp-deb.")
        try:
            src = os.path.join(cls.work, "src")
            copy_checkout(src)
            cls.build_log = run(["make", "-C", src, "deb", "JOBS=2"], timeout=1800)
            debs = glob.glob(os.path.join(cls.work, f"{PKG}_*.deb"))
            if len(debs) != 1:
                raise AssertionError(f"make deb left {debs} in {cls.work}\n{cls.build_log[-3000:]}")
            cls.deb = debs[0]
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if package_status()[0] not in ("", "not-installed"):
                run(["dpkg", "--purge", PKG], check=False)
            for p in OWNED_PATHS:
                if os.path.islink(p) or os.path.isfile(p):
                    os.remove(p)
                elif os.path.isdir(p):
                    shutil.rmtree(p, ignore_errors=True)
            shutil.rmtree(cls.tmp, ignore_errors=True)
            if not os.environ.get("QP_KEEP_PEERS"):
                for p in glob.glob(os.path.join(cls.work, "quillpad*")):
                    os.remove(p)
        finally:
            cls.lock.close()

    def test_lintian_finds_no_errors(self):
        r = subprocess.run(["lintian", "--fail-on", "error", self.deb], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=600)
        errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], r.stdout)
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_install_serve_upgrade_remove_purge(self):
        version = self.install()
        with Dovecot(users=USERS) as pop:
            pop.seed("alice", 5, kind="plain")
            self.point_settings_at(pop.port)
            self.enable_lighttpd_snippet()
            with SystemLighttpd() as web:
                self.sign_in_and_fetch(web, expect_messages=5)
                self.new_user_started_from_site_defaults()
                self.rotate_log()
                self.upgrade(version)
                self.sign_in_and_fetch(web, expect_messages=5)  # the upgraded program still serves
            self.enable_apache_snippet()
            with SnippetApache() as web:
                self.sign_in_and_fetch(web, expect_messages=5)
        self.remove_and_purge()

    # -- steps ---------------------------------------------------------------------------
    def install(self):
        out = apt_get("install", os.path.abspath(self.deb))
        # the administrator is told how to turn it on
        self.assertIn("lighty-enable-mod quillpad", out)
        self.assertIn("a2enconf quillpad", out)
        status, version = package_status()
        self.assertEqual(status, "installed")
        # the package's version is the program's own
        self.assertIn(f" v{version} ", run([CGI, "-version"]))
        for d in (WORKAREA, LOGDIR):
            self.assertEqual(owner_and_mode(d), ("www-data", "www-data", 0o700), d)
        self.assertEqual(owner_and_mode(SETTINGS), ("root", "www-data", 0o640))
        conffiles = run(["dpkg-query", "-W", "-f=${Conffiles}", PKG])
        for f in (SETTINGS, LIGHTTPD_SNIPPET, "/etc/apache2/conf-available/quillpad.conf",
                  "/etc/logrotate.d/quillpad"):
            self.assertIn(f + " ", conffiles)
        self.assertTrue(os.path.isfile("/usr/share/quillpad/templates/login.tpl"))
        # the spelling word list sits with the templates, and the program reads it
        r = subprocess.run([CGI, "-spell"], input="mail\nqqzxv\n", stdout=subprocess.PIPE,
                           cwd="/usr/share/quillpad/templates", text=True, timeout=60)
        self.assertEqual(re.findall(r"Right|Wrong", r.stdout), ["Right", "Wrong"], r.stdout)
        self.assertTrue(os.path.isfile("/usr/share/man/man8/qpwhere.8.gz"))
        # the settings manual page is the installed program's own key table
        with gzip.open("/usr/share/man/man5/quillpad.ini.5.gz", "rt") as f:
            page = f.read()
        keys = [line.split()[0] for line in run([CGI, "-settings"]).splitlines()]
        self.assertGreater(len(keys), 100)
        for key in keys:
            self.assertIn(f".TP\n\\fB{key}\\fR", page)
        self.assertRegex(run(["/usr/sbin/qpwhere", "alice@127.0.0.1"]), r"^n_\w+/\w+/")
        return version

    def point_settings_at(self, port):
        with open(SETTINGS) as f:
            text = f.read()
        # debug: the sign-ins are logged, so there is a log to rotate
        text, n = re.subn(r"^pophost\s.*$", f"pophost 127.0.0.1\nport {port}\ndebug true", text, flags=re.M)
        self.assertEqual(n, 1, text)
        with open(SETTINGS, "w") as f:
            f.write(text + "# changed by the administrator\n")

    def enable_lighttpd_snippet(self):
        out = run(["lighty-enable-mod", PKG])
        self.assertIn("Enabling quillpad: ok", out)
        self.assertNotIn("Met dependency", out)  # only this program becomes a CGI program
        self.assertTrue(os.path.islink(LIGHTTPD_ENABLED))

    def enable_apache_snippet(self):
        # as the message after installing says: a CGI module, then the snippet
        if not os.path.exists("/etc/apache2/mods-enabled/cgid.load"):
            run(["a2enmod", "-q", "cgid"])
            self.addCleanup(run, ["a2dismod", "-q", "-f", "-p", "cgid"], check=False)
        run(["a2enconf", "-q", PKG])
        self.assertTrue(os.path.islink(APACHE_ENABLED))

    def sign_in_and_fetch(self, web, expect_messages):
        path = "/cgi-bin/quillpad"
        form = web.get(path)
        self.assertEqual(form.status, 200, form.text + web.read_log("error.log"))
        fields = dict(re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', form.text))
        fields.update(user="alice", **{"pass": "alicepw"})
        fields.setdefault("cmd", "login")
        r = web.post_form(path, fields)
        self.assertEqual(r.status, 200, r.text)
        token = r.cookies().get("utok")
        self.assertTrue(token, r.text + web.read_log("cgi-stderr.log"))
        r = web.get(path, query={"cmd": "checknew", "utoken": token})
        self.assertEqual(r.status, 200, r.text)
        cached = glob.glob(os.path.join(WORKAREA, "**", "m_*.dat"), recursive=True)
        self.assertEqual(len(cached), expect_messages, r.text)
        for p in cached:
            self.assertEqual(owner_and_mode(p)[0], "www-data", p)
        self.assertTrue(os.path.isfile(os.path.join(LOGDIR, "quillpad.log")), os.listdir(LOGDIR))

    def new_user_started_from_site_defaults(self):
        # the first installation's default.dat: list pages of 25, 10 on a phone
        found = glob.glob(os.path.join(WORKAREA, "**", "user.dat"), recursive=True)
        self.assertEqual(len(found), 1, found)
        with open(found[0], encoding="latin-1") as f:
            lines = f.read().splitlines()
        self.assertIn("page_size 25", lines)
        self.assertIn("wml_page_size 10", lines)

    def rotate_log(self):
        log = os.path.join(LOGDIR, "quillpad.log")
        state = os.path.join(self.tmp, "logrotate.state")
        run(["logrotate", "-f", "-s", state, "/etc/logrotate.d/quillpad"])
        self.assertTrue(os.path.isfile(log + ".1"), os.listdir(LOGDIR))
        self.assertEqual(owner_and_mode(log), ("www-data", "www-data", 0o600))

    def upgrade(self, version):
        # The site's own choices: a changed settings file and a work area mode of its own.
        os.chmod(WORKAREA, 0o710)
        with open(SETTINGS) as f:
            settings = f.read()
        work = snapshot(WORKAREA)
        newer = self.repack(version + "+1")
        apt_get("install", *KEEP_CONFFILES, newer)
        self.assertEqual(package_status(), ["installed", version + "+1"])
        with open(SETTINGS) as f:
            self.assertEqual(f.read(), settings)
        with open(SETTINGS + ".dpkg-dist") as f:
            self.assertIn("# a newer default\n", f.read())
        self.assertEqual(owner_and_mode(SETTINGS), ("root", "www-data", 0o640))
        self.assertEqual(snapshot(WORKAREA), work)

    def repack(self, version):
        """A copy of the package with a higher version and a changed default settings file."""
        root = os.path.join(self.tmp, "repack")
        run(["dpkg-deb", "-R", self.deb, root])
        control = os.path.join(root, "DEBIAN", "control")
        with open(control) as f:
            text = re.sub(r"^Version: .*$", f"Version: {version}", f.read(), flags=re.M)
        with open(control, "w") as f:
            f.write(text)
        with open(os.path.join(root, SETTINGS.lstrip("/")), "a") as f:
            f.write("# a newer default\n")
        out = os.path.join(self.tmp, f"{PKG}_{version}.deb")
        run(["dpkg-deb", "--root-owner-group", "-b", root, out])
        return out

    def remove_and_purge(self):
        work = snapshot(WORKAREA)
        apt_get("remove", PKG)
        self.assertFalse(os.path.exists(CGI))
        self.assertTrue(os.path.isfile(SETTINGS))  # removing keeps the settings
        self.assertEqual(snapshot(WORKAREA), work)

        out = apt_get("purge", PKG)
        self.assertIn(package_status()[0], ("", "not-installed"))
        self.assertFalse(os.path.exists("/etc/quillpad"))
        self.assertFalse(os.path.exists(LOGDIR))
        # the users' mail stays, and the administrator is told where
        self.assertEqual(snapshot(WORKAREA), work)
        self.assertIn(WORKAREA, out)
        # no link is left that would stop a web server from reading its configuration
        self.assertFalse(os.path.lexists(LIGHTTPD_ENABLED))
        self.assertFalse(os.path.lexists(APACHE_ENABLED))
        run(["lighttpd", "-tt", "-f", "/etc/lighttpd/lighttpd.conf"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
