#!/usr/bin/env bash
# Installs what building, testing and the demo need, when it is missing.
# Debian 12, as root, no prompts. Idempotent: a second run only checks (about a second).
#   scripts/install-deps.sh                everything
#   scripts/install-deps.sh --no-browser   skip chromium and the npm browser driver
#   scripts/install-deps.sh --deb          only what building the Debian package needs
#                                          (debhelper and its Build-Depends)
#   scripts/install-deps.sh --deb-test     that, and what its test on this machine uses
#                                          (lintian, logrotate, Apache, lighttpd, Dovecot)
#   scripts/install-deps.sh --fuzz         what building the program needs, and clang with
#                                          its libFuzzer and sanitizer runtimes (make fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

browser=1 deb=0 deb_test=0 fuzz=0
for arg in "$@"; do
    case $arg in
        --no-browser) browser=0 ;;
        --deb) deb=1 browser=0 ;;
        --deb-test) deb=1 deb_test=1 browser=0 ;;
        --fuzz) fuzz=1 browser=0 ;;
        *) echo "usage: $0 [--no-browser] [--deb] [--deb-test] [--fuzz]" >&2; exit 2 ;;
    esac
done

log() { echo "install-deps: $*"; }

# What building the program needs: each is also in Build-Depends in debian/control
# (tests/integration/packaging_test.py checks it). g++ and make come with any build.
build_packages=(cmake g++ make pkg-config libgumbo-dev libssl-dev wamerican)
if [ $deb = 1 ]; then
    # the package build installs its own Build-Depends (below)
    packages=(dpkg-dev debhelper g++ make)
    [ $deb_test = 1 ] && packages+=(lintian logrotate apache2 lighttpd dovecot-pop3d python3
                                    python3-aiosmtpd procps)
elif [ $fuzz = 1 ]; then
    # libclang-rt-14-dev holds libFuzzer and the sanitizer runtimes for clang 14
    packages=("${build_packages[@]}" clang libclang-rt-14-dev python3)
else
    packages=("${build_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev
              lighttpd dovecot-pop3d python3 python3-aiosmtpd curl ca-certificates openssl procps
              valgrind mpop)  # the benchmarks: instruction counts, and a peer fetching the same mail
fi
[ $browser = 1 ] && packages+=(chromium)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from Debian (nodejs + npm) or from another source that bundles npm:
# only ask apt for it when the commands are absent.
if [ $browser = 1 ]; then
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    command -v npm >/dev/null 2>&1 || missing+=(npm)
fi

need_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "install-deps: missing packages ($*); run as root to install them" >&2
        exit 1
    fi
}
made_policy=0
trap '[ $made_policy = 1 ] && rm -f /usr/sbin/policy-rc.d' EXIT
updated=0
apt_install() {  # apt-get ARGS... (install or build-dep), quiet unless it fails
    export DEBIAN_FRONTEND=noninteractive
    # Package scripts would start dovecot on :110 and lighttpd on :80; the tests run
    # their own instances, so forbid service starts while installing.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        made_policy=1
    fi
    local aptlog; aptlog=$(mktemp /tmp/qp-install-deps.XXXXXX)
    if [ $updated = 0 ]; then
        apt-get update -qq -o DPkg::Lock::Timeout=600 >"$aptlog" 2>&1 || { cat "$aptlog" >&2; exit 1; }
        updated=1
    fi
    # Another install may hold the dpkg lock: wait for it rather than fail.
    if ! apt-get "$@" -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 >>"$aptlog" 2>&1; then
        tail -40 "$aptlog" >&2
        exit 1
    fi
    rm -f "$aptlog"
}

if [ ${#missing[@]} -gt 0 ]; then
    need_root "${missing[*]}"
    log "installing ${missing[*]}"
    apt_install install "${missing[@]}"
fi

# The package's own Build-Depends (debian/control is the one list of them).
if [ $deb = 1 ] && ! dpkg-checkbuilddeps -B debian/control >/dev/null 2>&1; then
    need_root "the Build-Depends of debian/control"
    log "installing the Build-Depends of debian/control"
    apt_install build-dep ./
fi

# Keep the packaged system services off: the tests and the demo start their own servers
# on free loopback ports, and a system dovecot/lighttpd would only hold :110/:80.
# Only a service that runs from its system pid file is stopped: test instances of the same
# programs (own configs, own pid files) may be running and are left alone.
stop_service() {  # NAME PIDFILE
    local pid
    pid=$(cat "$2" 2>/dev/null) || return 0
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    log "stopping the system $1 service (pid $pid)"
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
        systemctl disable --now "$1" >/dev/null 2>&1 || true
    else
        "/etc/init.d/$1" stop >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    fi
}
if [ "$(id -u)" = 0 ]; then
    stop_service lighttpd /run/lighttpd.pid
    stop_service dovecot /run/dovecot/master.pid
    stop_service apache2 /run/apache2/apache2.pid
    # and keep them from coming back at the next boot
    for svc in lighttpd dovecot apache2; do
        [ -x "/etc/init.d/$svc" ] && update-rc.d "$svc" disable >/dev/null 2>&1 || true
    done
fi

# Browser driver for the end-to-end tests (Debian's chromium is used; no browser download).
if [ $browser = 1 ] && [ -f tests/e2e/package-lock.json ]; then
    stamp=tests/e2e/node_modules/.qp-installed
    if [ ! -f tests/e2e/node_modules/playwright-core/package.json ] || [ ! "$stamp" -nt tests/e2e/package-lock.json ]; then
        log "npm ci in tests/e2e"
        (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
        touch "$stamp"
    fi
fi
exit 0
