// TLS over a connected server socket. Sockets under TLS are non-blocking;
// every wait is a poll bounded by the caller's time-out, so a server that
// stalls in the middle of a record holds a request no longer than a silent
// plain one.
#include "quillpad/pop/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "quillpad/pop/tcplib.h"

namespace {

// Pairs a socket with its SSL object. failed is set after a fatal read or write error, which makes
// tls_end skip SSL_shutdown.
struct TlsConn {
    int fd = -1;
    SSL* ssl = nullptr;
    bool failed = false;  // a fatal error: no close_notify may follow
};

// Process-wide TLS state: one context for the request (its trust settings
// do not change within one), and the sockets that run TLS.
struct TlsState {
    // The context is cached along with the ca_file and verify values it was built from;
    // context_for rebuilds it when either one changes.
    SSL_CTX* ctx = nullptr;
    std::string ctx_ca_file;
    bool ctx_verify = true;
    // Entries are added only after a successful handshake, removed by tls_end and looked up
    // linearly by descriptor.
    std::vector<TlsConn> conns;
};
TlsState tls;

TlsConn* find_conn(int fd) {
    for (TlsConn& c : tls.conns)
        if (c.fd == fd) return &c;
    return nullptr;
}

std::string last_ssl_error(const char* fallback) {
    // Takes the oldest queued OpenSSL error and clears the rest; fallback is returned when the
    // queue is empty.
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return fallback;
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    // "error:0A000086:SSL routines::certificate verify failed": the words after the last colon.
    std::string s = buf;
    size_t colon = s.rfind(':');
    return colon == std::string::npos ? s : s.substr(colon + 1);
}

SSL_CTX* context_for(const TlsOptions& opt, std::string& why) {
    if (tls.ctx && tls.ctx_ca_file == opt.ca_file && tls.ctx_verify == opt.verify) return tls.ctx;
    if (tls.ctx) SSL_CTX_free(tls.ctx);
    // On any failure below tls.ctx stays null, so the next call builds a context again.
    tls.ctx = nullptr;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        why = last_ssl_error("TLS cannot be set up");
        return nullptr;
    }
    // Servers offering nothing newer than TLS 1.1 fail the handshake.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Mail servers often close without a close_notify after QUIT; the
    // dialogues end their own replies, so a bare end is read as the end.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (opt.verify) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // An empty ca_file uses the system's default trust store; otherwise only the named file is
        // trusted.
        int ok = opt.ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                     : SSL_CTX_load_verify_locations(ctx, opt.ca_file.c_str(), nullptr);
        if (ok != 1) {
            why = "the trusted certificates cannot be read (" + last_ssl_error("no certificates") + ")";
            SSL_CTX_free(ctx);
            return nullptr;
        }
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    tls.ctx = ctx;
    tls.ctx_ca_file = opt.ca_file;
    tls.ctx_verify = opt.verify;
    return ctx;
}

// A host written as an address is checked against the certificate's IP
// address entries; anything else is a name (and goes out in SNI).
bool is_numeric_host(const std::string& host) {
    // Sixteen bytes hold an IPv6 address, the larger of the two kinds.
    unsigned char addr[16];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

// Catches strings that look like addresses but are not, such as "10.0.0" or "1.2.3.4.5": inet_pton
// rejects them, while this returns true.
bool looks_numeric(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    for (char c : host)
        if ((c < '0' || c > '9') && c != '.') return false;
    return !host.empty();
}

// Waits for what the last SSL call asked for. 1 ready, 0 time-out, -1 failed.
int wait_for(int fd, int ssl_error, std::chrono::steady_clock::time_point deadline, bool timed) {
    // Waits for writability only when SSL asked to write, otherwise for readable data.
    pollfd p{fd, static_cast<short>(ssl_error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    for (;;) {
        int ms = 0;
        // Untimed, ms stays 0: the poll only checks once, so a negative timeout never waits.
        if (timed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int rc = poll(&p, 1, ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return -1;
        return rc == 0 ? 0 : 1;
    }
}

std::chrono::steady_clock::time_point deadline_after(int timeout_ms) {
    // A negative timeout gives a deadline of now.
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
}

void set_blocking(int fd, bool blocking) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK));
}

}  // namespace

bool tls_on(int fd) { return fd >= 0 && find_conn(fd) != nullptr; }

bool tls_start(int fd, std::string_view host_view, const TlsOptions& opt, int timeout_ms, std::string& why) {
    // A socket already running TLS is refused too, with the same reason.
    if (fd < 0 || tls_on(fd)) {
        why = "no connection";
        return false;
    }
    std::string host(host_view);
    // "[::1]" becomes "::1" so the address parses below.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    ERR_clear_error();
    SSL_CTX* ctx = context_for(opt, why);
    if (!ctx) return false;
    bool numeric = is_numeric_host(host);
    // With checking on, "10.0.0" would otherwise be checked as a host name and sent in SNI, so it
    // is refused.
    if (opt.verify && !numeric && looks_numeric(host)) {
        why = "the address " + host + " cannot be checked against a certificate";
        return false;
    }
    SSL* ssl = SSL_new(ctx);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
        why = last_ssl_error("TLS cannot be set up");
        if (ssl) SSL_free(ssl);
        return false;
    }
    // SNI carries names only; addresses are never sent in it.
    if (!numeric) SSL_set_tlsext_host_name(ssl, host.c_str());
    if (opt.verify) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // A wildcard must be the whole leftmost label, so a pattern like "w*.example.com" matches
        // nothing.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        int ok = numeric ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                         : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
        if (ok != 1) {
            why = "the host " + host + " cannot be checked against a certificate";
            SSL_free(ssl);
            return false;
        }
    }
    // Non-blocking, so each SSL_connect that wants I/O returns, and wait_for holds it until the
    // one deadline.
    set_blocking(fd, false);
    auto deadline = deadline_after(timeout_ms);
    for (;;) {
        ERR_clear_error();
        int rc = SSL_connect(ssl);
        if (rc == 1) break;
        int err = SSL_get_error(ssl, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            int w = wait_for(fd, err, deadline, true);
            if (w > 0) continue;
            why = w == 0 ? "no answer within the time allowed" : strerror(errno);
        } else if (long vr = SSL_get_verify_result(ssl); vr != X509_V_OK) {
            why = X509_verify_cert_error_string(vr);
        } else {
            why = last_ssl_error(err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN
                                     ? "the server closed the connection"
                                     : "the handshake failed");
        }
        // The socket is returned to blocking mode but left open; closing it is up to the caller.
        SSL_free(ssl);
        set_blocking(fd, true);
        return false;
    }
    // The socket stays non-blocking while TLS runs, and tls_recv and tls_send wait with poll.
    tls.conns.push_back(TlsConn{fd, ssl, false});
    return true;
}

int tls_recv(int fd, char* buf, size_t len, int timeout_ms) {
    TlsConn* c = find_conn(fd);
    if (!c) return TS_READ_FAIL;
    if (len == 0) return 0;
    // SSL_read takes an int length, so a larger buffer is read in part.
    int want = len > 0x7fffffff ? 0x7fffffff : static_cast<int>(len);
    auto deadline = deadline_after(timeout_ms);
    for (;;) {
        ERR_clear_error();
        int n = SSL_read(c->ssl, buf, want);
        if (n > 0) return n;
        int err = SSL_get_error(c->ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            int w = wait_for(fd, err, deadline, timeout_ms >= 0);
            if (w > 0) continue;
            if (w == 0) return TS_TIMEOUT;
            tcp_lasterror();
            return TS_WAIT_FAIL;
        }
        // The peer's close_notify, or a bare end of stream under SSL_OP_IGNORE_UNEXPECTED_EOF, is
        // a clean close.
        if (err == SSL_ERROR_ZERO_RETURN) return TS_CLOSED;
        c->failed = true;
        if (err == SSL_ERROR_SYSCALL) tcp_lasterror();
        else net.werrno = EPROTO;
        ERR_clear_error();
        return TS_READ_FAIL;
    }
}

bool tls_send(int fd, const char* data, size_t len, int timeout_ms) {
    TlsConn* c = find_conn(fd);
    if (!c) return false;
    size_t off = 0;
    while (off < len) {
        // Chunks stay well under the int limit of SSL_write.
        size_t chunk = len - off > 0x40000000 ? 0x40000000 : len - off;
        ERR_clear_error();
        int n = SSL_write(c->ssl, data + off, static_cast<int>(chunk));
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        int err = SSL_get_error(c->ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            // Each wait gets a fresh deadline, so timeout_ms bounds every single wait, not the
            // whole write.
            int w = wait_for(fd, err, deadline_after(timeout_ms), true);
            if (w > 0) continue;
            net.werrno = w == 0 ? ETIMEDOUT : errno;
            return false;
        }
        c->failed = true;
        if (err == SSL_ERROR_SYSCALL) tcp_lasterror();
        else net.werrno = EPROTO;
        ERR_clear_error();
        return false;
    }
    return true;
}

void tls_end(int fd) {
    for (size_t i = 0; i < tls.conns.size(); i++) {
        if (tls.conns[i].fd != fd) continue;
        SSL* ssl = tls.conns[i].ssl;
        // One try at a close_notify; the socket closes right after either way.
        if (!tls.conns[i].failed) SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
        tls.conns.erase(tls.conns.begin() + static_cast<long>(i));
        return;
    }
}

std::string tls_describe(int fd) {
    TlsConn* c = find_conn(fd);
    if (!c) return "plain";
    // For example "TLSv1.3" followed by the negotiated cipher's name.
    return std::string(SSL_get_version(c->ssl)) + " " + SSL_get_cipher_name(c->ssl);
}
