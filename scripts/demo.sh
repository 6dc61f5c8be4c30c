#!/usr/bin/env bash
# The demo site on 127.0.0.1: quillpad as a CGI under lighttpd, with its settings file, work
# area and servers in ./site (default templates from ./templates; a local POP3 server with
# the user demo/demo and some mail, and an SMTP server that keeps what is sent).
#   scripts/demo.sh start|stop|status
# QP_DEMO_PORT=8080 picks the web port; QP_DEMO_POPHOST=host[:port] and
# QP_DEMO_SMTPHOST=host[:port] use existing mail servers instead of the local ones.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
action="${1:-start}"
if [ "$action" = start ] && [ -z "${QP_BIN:-}" ]; then
    export QP_BIN="$root/build/quillpad"
    [ -x "$QP_BIN" ] || { echo "demo: $QP_BIN is not built (run: make build)" >&2; exit 1; }
fi
cd "$root/tests/integration"
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 -m harness.demo "$action" --dir "$root/site"
