"""Process and port helpers shared by every peer of the harness.

Every server is started in its own session (process group) so that stop() can signal the
whole tree, and with a parent-death signal so that it also dies when the test process is
killed outright (a ctest time-out, SIGKILL). Peers that are still running when the
interpreter exits are stopped by an atexit hook; SIGTERM/SIGHUP/SIGINT become SystemExit
so that `with` blocks and `finally` clauses run.
"""
import atexit
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SYS_PY = "/usr/bin/python3"  # Debian's python: python3-aiosmtpd is installed for it
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", "..", ".."))

_running = []  # peers started by this process that stop() has not yet stopped
_PR_SET_PDEATHSIG = 1


class PeerError(RuntimeError):
    pass


def free_port():
    """An unused 127.0.0.1 port (the kernel's pick; callers retry if it is taken meanwhile)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_is_free(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
        return True


def wait_port(port, proc=None, limit=10.0):
    """True once 127.0.0.1:port accepts; False when proc exits first or time runs out."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if proc is not None and proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return True
        except OSError:
            time.sleep(0.03)
    return False


def make_dir(kind, path=None):
    """A state directory (new temp dir unless path is given), traversable by service users."""
    if path:
        os.makedirs(path, exist_ok=True)
    else:
        path = tempfile.mkdtemp(prefix=f"qp-{kind}.")
    os.chmod(path, 0o755)
    return os.path.abspath(path)


def _die_with_parent():
    os.setsid()
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except Exception:
        pass


def _detach():
    os.setsid()


def launch(cmd, log_path, env=None, cwd=None, persistent=False):
    """Start cmd in its own session, output to log_path. persistent=True survives this process."""
    with open(log_path, "ab") as log:
        return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                env=env, cwd=cwd, close_fds=True,
                                preexec_fn=_detach if persistent else _die_with_parent)


def kill_group(pid, grace=5.0):
    """SIGTERM the process group led by pid, then SIGKILL what is left after grace seconds."""
    try:
        os.killpg(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    end = time.monotonic() + grace
    while time.monotonic() < end:
        try:
            os.killpg(pid, 0)
        except ProcessLookupError:
            return
        # reap our own child so the group can vanish
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        time.sleep(0.03)
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def stop_pidfile(path):
    """Stop a persistent peer through the pid file it left (used by the demo's stop)."""
    try:
        pid = int(open(path).read().strip())
    except (OSError, ValueError):
        return False
    kill_group(pid)
    try:
        os.unlink(path)
    except OSError:
        pass
    return True


class Peer:
    """Base of every server: start() / stop(), usable as a context manager.

    Subclasses implement _start() returning a Popen, and may set self.port first.
    stop() is idempotent and never raises; keep_dir=False removes the temp state dir.
    """
    kind = "peer"

    def __init__(self, dir=None, persistent=False, keep_dir=None):
        self._given_dir = dir
        self.dir = None
        self.proc = None
        self.persistent = persistent
        # temp dirs are removed at stop unless QP_KEEP_PEERS is set (for post-mortems)
        self.keep_dir = keep_dir if keep_dir is not None else bool(dir or os.environ.get("QP_KEEP_PEERS"))

    def __enter__(self):
        if self.proc is None:
            self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self.dir = make_dir(self.kind, self.dir or self._given_dir)
        self.proc = self._start()
        if not self.persistent:
            _running.append(self)
        with open(os.path.join(self.dir, "pid"), "w") as f:
            f.write(f"{self.proc.pid}\n")
        return self

    def _start(self):
        raise NotImplementedError

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self, remove=None):
        """Stop the server tree. remove overrides keep_dir for this call."""
        if self.proc is not None:
            kill_group(self.proc.pid)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            self.proc = None
            try:
                os.unlink(os.path.join(self.dir, "pid"))
            except OSError:
                pass
        if self in _running:
            _running.remove(self)
        keep = self.keep_dir if remove is None else not remove
        if self.dir and not keep:
            remove_tree(self.dir)

    def read_log(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""


def start_with_port_retry(peer, port, launch_once, what, limit=10.0, tries=3):
    """Run launch_once(port) until the server answers; a taken free port gets another try."""
    explicit = bool(port)
    last_logs = ""
    for _ in range(1 if explicit else tries):
        p = port or free_port()
        if explicit and not port_is_free(p):
            raise PeerError(f"{what}: 127.0.0.1:{p} is already in use")
        proc, logs = launch_once(p)
        if wait_port(p, proc, limit):
            peer.port = p
            return proc
        kill_group(proc.pid)
        proc.wait()
        last_logs = logs()
    raise PeerError(f"{what} did not come up on 127.0.0.1\n{last_logs}")


def remove_tree(path):
    """rmtree that tolerates a server process still writing its last log lines."""
    for _ in range(3):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.exists(path):
            return
        time.sleep(0.2)


def stop_all():
    for peer in list(reversed(_running)):
        peer.stop()


def _on_signal(signum, frame):
    sys.exit(128 + signum)


atexit.register(stop_all)
for _sig in (signal.SIGTERM, signal.SIGHUP):
    try:
        if signal.getsignal(_sig) in (signal.SIG_DFL, None):
            signal.signal(_sig, _on_signal)
    except ValueError:  # not the main thread
        pass
