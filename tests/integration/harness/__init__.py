"""Test harness: real and fake peers for quillpad's integration and browser tests.

    from harness import Dovecot, SmtpSink, Lighttpd, Site, FakePop3, FakeSmtp, ScriptedServer

Every server binds 127.0.0.1 on a free port, keeps its state in its own temp dir and is a
context manager; stop() ends its whole process tree, also when the test fails, and the
servers die with the test process if it is killed. See each module for details, and
DEVELOPERS.md for how tests use them. Runs on /usr/bin/python3 (stdlib + python3-aiosmtpd).
"""
from .util import PeerError, free_port, wait_port, stop_all, SOURCE_DIR, SYS_PY  # noqa: F401
from .seed import Maildir, make_message, make_messages, MIXED_VARIANTS  # noqa: F401
from .pop3 import Dovecot  # noqa: F401
from .smtp import SmtpSink  # noqa: F401
from .web import HttpClient, Lighttpd, Response, encode_multipart  # noqa: F401
from .site import Site, CgiResult, find_binary, default_templates  # noqa: F401
from .fake import FakePop3, FakeSmtp, ScriptedServer  # noqa: F401
from .stack import Stack, artifacts_dir  # noqa: F401
from .tls_ca import TestCA, ServerCert  # noqa: F401
