// Socket primitives: connect, command writer, timed read, reply readers.
#include "quillpad/pop/tcplib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/tls_stream.h"
#include "quillpad/request/state.h"

// The one connection state of the process, declared extern in tcplib.h; every function here reads
// or writes it, so the credential tracking and the POP3 clock carry over from call to call until
// tcp_openx or tcp_close resets them.
NetState net;

namespace {

// tcp_printf formats into a buffer one byte larger than this and sends at most this many bytes.
constexpr size_t kMaxCommand = 7000;

// Case-insensitive prefix test; false when s is shorter than the prefix, so "pas" never matches
// "pass", while "Pass x" does.
bool starts_nc(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (tolower(static_cast<unsigned char>(s[i])) != tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool isipaddrs(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

// Waits for the connect of a non-blocking socket; 0 when it completed.
int connect_wait(int fd, int timeout_ms) {
    // Writability of the socket signals that the connect finished. An EINTR retry starts the full
    // timeout_ms again.
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do rc = poll(&p, 1, timeout_ms);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) return ETIMEDOUT;
    if (rc < 0) return errno;
    // Writability alone does not mean success: SO_ERROR holds the connect outcome, 0 when
    // connected, otherwise an error such as ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
    return err;
}

// Credential kinds the command writer recognises. The log helper masks what a
// single line shows (PASS, AUTH with its argument); the lines that answer an
// AUTH LOGIN challenge look like any other text, so the dialogue is followed.
enum class Secret { none, pass_line, auth_arg, auth_line };

// Follows the dialogue so that credentials are never logged: PASS lines, the
// argument of AUTH, and the lines that answer an AUTH challenge. Message text
// between DATA and "." is never taken for a credential.
Secret classify_command(const std::string& text) {
    // Inside message text nothing is masked. The message ends at a lone "." line, sent either as
    // its own write or as the last five bytes of a larger one.
    if (net.in_data) {
        if (text == ".\r\n" || (text.size() >= 5 && text.compare(text.size() - 5, 5, "\r\n.\r\n") == 0))
            net.in_data = false;
        return Secret::none;
    }
    // DATA alone or followed by a line end starts message text and drops any AUTH lines still
    // counted.
    if (starts_nc(text, "DATA\r") || starts_nc(text, "DATA\n") || text == "DATA") {
        net.in_data = true;
        net.auth_pending = 0;
        return Secret::none;
    }
    if (starts_nc(text, "AUTH ")) {
        // Up to three following lines are then treated as answers to the server's challenges.
        net.auth_pending = 3;
        // "AUTH LOGIN <user>" or "AUTH PLAIN <credentials>" carry a secret.
        size_t sp = text.find(' ', 5);
        // Example: "AUTH LOGIN bob\r\n" has its space at index 10 followed by 'b', so it is
        // auth_arg. "AUTH LOGIN\r\n" has no space from index 5 on, so it is none.
        if (sp != std::string::npos && sp + 1 < text.size() && text[sp + 1] != '\r' && text[sp + 1] != '\n')
            return Secret::auth_arg;
        return Secret::none;
    }
    // While AUTH lines are pending, a known SMTP verb ends the exchange early, for example MAIL
    // after a refused AUTH. Any other line is counted and masked.
    if (net.auth_pending > 0) {
        static const char* const verbs[] = {"MAIL ", "RCPT ", "QUIT", "RSET", "HELO ", "EHLO ", "NOOP"};
        for (const char* v : verbs)
            if (starts_nc(text, v)) {
                net.auth_pending = 0;
                return Secret::none;
            }
        net.auth_pending--;
        return Secret::auth_line;
    }
    // Only the prefix is checked, so "PASS x" and "password" both count.
    if (starts_nc(text, "pass")) return Secret::pass_line;
    return Secret::none;
}

// True when "pass" appears anywhere in any case; masked_text uses it as a last catch for
// unclassified text.
bool contains_pass(const std::string& s) {
    for (size_t i = 0; i + 4 <= s.size(); i++)
        if (starts_nc(s.substr(i, 4), "pass")) return true;
    return false;
}

std::string masked_text(const std::string& text, Secret kind) {
    switch (kind) {
    case Secret::pass_line: return "pass ****\n";
    case Secret::auth_line: return "****\n";
    case Secret::auth_arg: {
        std::string line = text.substr(0, text.find_first_of("\r\n"));
        std::string m = mask_secret_line(line);
        // Only the first line is given to mask_secret_line, and its result is used when it changed
        // the line. Otherwise the text is kept up to the space after the mechanism: "AUTH LOGIN
        // bob\r\n" becomes "AUTH LOGIN ****\n".
        return (m != line ? m : text.substr(0, text.find(' ', 5)) + " ****") + "\n";
    }
    case Secret::none: break;
    }
    // Example: "USER passerby\r\n" is logged as "pass ****\n" because of the "pass" inside it.
    if (contains_pass(text)) return "pass ****\n";
    return text;
}

// Transcript copy: every CR or CR LF becomes a newline; a final piece
// without a line end gets one.
void transcript_write(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    // Example: "+OK\r\nline\r" becomes "+OK\nline\n", and "abc" becomes "abc\n".
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') i++;
        } else {
            out += text[i];
        }
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    fwrite(out.data(), 1, out.size(), net.tlog);
}

}  // namespace

// Reads the setting on every call and stores it for tcp_write. Values outside 1..86400 fall back
// to 30: "90" gives 90, while "abc" (strtol gives 0) and "100000" give 30.
int net_pop_timeout() {
    const char* v = wm_ini_get(I_POP_TIMEOUT);
    long t = strtol(v, nullptr, 10);
    net.pop_timeout = (t <= 0 || t > 86400) ? 30 : static_cast<int>(t);
    return net.pop_timeout;
}

namespace {

// A steady clock, so changes to the wall clock cannot move the conversation deadline.
long long steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool net_pop_talk_begin() {
    if (net.pop_expired) return false;
    // The deadline is set only once per request, so later sessions share what is left of it. A
    // setting of 0 or a non-number gives 600 s; "120" read at 5000 ms gives a deadline of 125000
    // ms.
    if (net.pop_deadline_ms == 0) {
        long secs = strtol(wm_ini_get(I_POP_CONVERSATION), nullptr, 10);
        if (secs <= 0) secs = 600;
        net.pop_deadline_ms = steady_ms() + secs * 1000;
    }
    net.pop_talk = true;
    return true;
}

void net_pop_talk_end() { net.pop_talk = false; }

int net_wait_ms(int timeout_ms) {
    // A negative wait, no open session or an unstarted clock leave the value unchanged.
    if (timeout_ms < 0 || !net.pop_talk || net.pop_deadline_ms == 0) return timeout_ms;
    long long left = net.pop_deadline_ms - steady_ms();
    // When the time is up the wait becomes 0 and the request is marked expired; the message is
    // logged only once.
    if (left <= 0) {
        if (!net.pop_expired) imsg("POP3 conversation time is up");
        net.pop_expired = true;
        return 0;
    }
    // Example: 30000 asked with 12000 left gives 12000. The cast is safe because left is then
    // below an int.
    return timeout_ms > left ? static_cast<int>(left) : timeout_ms;
}

namespace {

// A read timed out: when its wait was the rest of the POP3 conversation, the
// conversation is over; otherwise the clock tells.
void note_read_timeout(bool cut_by_limit) {
    if (!cut_by_limit) {
        // The wait was not cut, so the clock is checked instead: net_wait_ms(0) marks the request
        // expired only if the deadline has passed during a session.
        net_wait_ms(0);
        return;
    }
    if (!net.pop_expired) imsg("POP3 conversation time is up");
    net.pop_expired = true;
}

}  // namespace

void tcp_startup() {}

// Saves errno right after the failing call, before later calls overwrite it; tcperror reports this
// saved number.
void tcp_lasterror() { net.werrno = errno; }

const char* tcperror() { return strerror(net.werrno); }

const char* tcp_hostname() {
    if (!net.hostname.empty()) return net.hostname.c_str();
    // The buffer is zeroed and gethostname gets one byte less, so the name stays terminated even
    // when cut. A failure is not cached, so the next call tries again.
    char buf[190] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) {
        imsg("tcp: Can't get host name\n");
        return "";
    }
    net.hostname = buf;
    return net.hostname.c_str();
}

void tcp_close_fd(int fd) {
    if (fd < 0) return;
    // TLS is ended while the descriptor is still open, so a close_notify can still be sent.
    tls_end(fd);
    close(fd);
}

bool tcp_start_tls(int fd, const std::string& host, const TlsOptions& opt, std::string& why) {
    // The handshake may take the read timeout, cut to what is left of the POP3 conversation.
    int timeout_ms = net_wait_ms(net_pop_timeout() * 1000);
    if (!tls_start(fd, host, opt, timeout_ms, why)) {
        imsg("TLS with %s failed: %s\n", host.c_str(), why.c_str());
        return false;
    }
    imsg("TLS with %s: %s%s\n", host.c_str(), tls_describe(fd).c_str(),
         opt.verify ? "" : " (certificate not checked: tls_verify is false)");
    return true;
}

void tcp_close() {
    tcp_close_fd(net.sk);
    net.sk = -1;
    // A new connection must not inherit AUTH or DATA tracking from the old one.
    net.auth_pending = 0;
    net.in_data = false;
}

int tcp_openx(const char* name, int dst_port, int* error) {
    if (error) *error = 0;
    std::string host = name ? name : "";
    for (char& c : host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // A bad port leaves *error at 0; only a name that fails to resolve sets it to 1.
    if (dst_port <= 0 || dst_port > 65535) {
        net.werrno = EINVAL;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A dotted address is taken as it stands, never looked up by name.
    if (isipaddrs(host) || host.find(':') != std::string::npos) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    std::string port = std::to_string(dst_port);
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0 || !res) {
        // EAI_SYSTEM carries its cause in errno; every other resolver failure is reported as
        // EHOSTUNREACH.
        net.werrno = (rc == EAI_SYSTEM) ? errno : EHOSTUNREACH;
        if (error) *error = 1;
        return -1;
    }
    // Computed once: each address tried may wait this long for its connect.
    int timeout_ms = net_wait_ms(net_pop_timeout() * 1000);
    int fd = -1;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        // The socket is non-blocking so that connect_wait can bound the connect. After the loop,
        // werrno holds the last address's outcome.
        fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        tcp_lasterror();
        if (fd < 0) continue;
        int err = 0;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0)
            err = (errno == EINPROGRESS) ? connect_wait(fd, timeout_ms) : errno;
        net.werrno = err;
        if (err == 0) break;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) return -1;
    // Reads and writes wait with poll and pass MSG_DONTWAIT themselves.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    net.auth_pending = 0;
    net.in_data = false;
    return fd;
}

// Runs the same classifier as a write, so it also advances net.in_data and net.auth_pending.
std::string tcp_log_text(const std::string& text) { return masked_text(text, classify_command(text)); }

bool tcp_write(int socket, const char* data, size_t len) {
    std::string text(data, len);
    if (socket < 0) {
        imsg("tcp_printf: with invalid socket parameter\n");
        return false;
    }
    Secret kind = classify_command(text);
    // Only commands shorter than 200 bytes are logged. The transcript gets the raw text unless it
    // was classified as a secret.
    if (g.glog_send && text.size() < 200) tmsg("-> %s", masked_text(text, kind).c_str());
    if (net.tlog) transcript_write(kind == Secret::none ? text : masked_text(text, kind));

    // Uses the stored net.pop_timeout, not cut by the conversation clock; 30 s if it was never set
    // above 0.
    int timeout_ms = net.pop_timeout > 0 ? net.pop_timeout * 1000 : 30000;
    if (tls_on(socket)) {
        if (tls_send(socket, text.data(), text.size(), timeout_ms)) return true;
        imsg("Socket write failed\n");
        tcp_close_fd(socket);
        if (socket == net.sk) net.sk = -1;
        return false;
    }
    size_t off = 0;
    while (off < text.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of SIGPIPE. MSG_DONTWAIT is needed
        // because tcp_openx made the socket blocking. A return of 0 falls through to failure.
        ssize_t n = send(socket, text.data() + off, text.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{socket, POLLOUT, 0};
            // Each retry gets the full timeout again, so a slow peer can stretch a long write past
            // it.
            if (poll(&p, 1, timeout_ms) > 0 && !(p.revents & (POLLERR | POLLNVAL))) continue;
            // A poll that timed out leaves errno from the send, so EAGAIN (or 0) is reported as
            // ETIMEDOUT.
            if (errno == 0 || errno == EAGAIN) errno = ETIMEDOUT;
        }
        tcp_lasterror();
        imsg("Socket write failed\n");
        close(socket);
        // The descriptor number may be reused at once: never read from it again.
        if (socket == net.sk) net.sk = -1;
        return false;
    }
    return true;
}

void tcp_printf(int socket, const char* fmt, ...) {
    char buf[kMaxCommand + 1];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the full formatted length: 8000 bytes of output leave 7000 characters in
    // buf plus the terminator, and len is 7000. A formatting error sends nothing.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < kMaxCommand ? static_cast<size_t>(n) : kMaxCommand;
    tcp_write(socket, buf, len);
}

int tcp_logfile(const char* name) {
    // Any earlier transcript is closed first, so a null or empty name just closes it and returns
    // 1.
    if (net.tlog) {
        fclose(net.tlog);
        net.tlog = nullptr;
    }
    if (!name || !*name) return 1;
    // Mode 0600 keeps the transcript, which can hold mail text, readable only by its owner; an
    // existing file is emptied.
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    net.tlog = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!net.tlog) {
        if (fd >= 0) close(fd);
        imsg("Could not open copy self temp file %s %s\n", name, strerror(errno));
        return 0;
    }
    return 1;
}

int tsocket_read_ms(int sk, char* bf, size_t bfsize, int timeout_ms) {
    if (sk < 0) {
        net.werrno = EBADF;
        return TS_WAIT_FAIL;
    }
    // Example: 30000 ms asked with 12000 left in the conversation gives timeout_ms 12000, so
    // cut_by_limit below is true.
    const int asked_ms = timeout_ms;
    timeout_ms = net_wait_ms(timeout_ms);
    // Once the conversation is over, every read during a session fails at once as a time-out.
    if (net.pop_expired && net.pop_talk) return TS_TIMEOUT;
    // A wait that the conversation's limit cut short and that ran out ends the
    // conversation, even when the clock, read again, is a hair short of it.
    const bool cut_by_limit = net.pop_talk && timeout_ms >= 0 && (asked_ms < 0 || timeout_ms < asked_ms);
    if (tls_on(sk)) {
        int n = tls_recv(sk, bf, bfsize, timeout_ms);
        if (n == TS_CLOSED) imsg("Socket closed\n");
        else if (n == TS_TIMEOUT) note_read_timeout(cut_by_limit);
        return n;
    }
    // A negative wait skips the poll: recv takes only what has already arrived and reports
    // TS_TIMEOUT when nothing has.
    if (timeout_ms >= 0) {
        pollfd p{sk, POLLIN | POLLPRI, 0};
        int rc;
        // A fixed deadline keeps EINTR retries from lengthening the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            rc = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (rc < 0 && errno == EINTR) continue;
            break;
        }
        if (rc < 0) {
            tcp_lasterror();
            return TS_WAIT_FAIL;
        }
        if (rc == 0) {
            note_read_timeout(cut_by_limit);
            return TS_TIMEOUT;
        }
        if (p.revents & POLLNVAL) {
            net.werrno = EBADF;
            return TS_WAIT_FAIL;
        }
        // Urgent data alone counts as exceptional; with normal data, a hang-up or an error, recv
        // below decides.
        if ((p.revents & POLLPRI) && !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
            imsg("Select exception error\n");
            return TS_EXCEPT;
        }
    }
    ssize_t n;
    do n = recv(sk, bf, bfsize, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // A zero-size read also returns 0, so only a non-empty buffer reads 0 as the peer closing.
    if (n == 0 && bfsize > 0) {
        imsg("Socket closed\n");
        return TS_CLOSED;
    }
    if (n < 0) {
        tcp_lasterror();
        // Nothing to read after poll or with no wait counts as a time-out, not a failure.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return TS_TIMEOUT;
        return TS_READ_FAIL;
    }
    return static_cast<int>(n);
}

int tsocket_read(int sk, char* bf, size_t bfsize, int secs) {
    return tsocket_read_ms(sk, bf, bfsize, secs < 0 ? -1 : secs * 1000);
}

// Only the first character is checked: "+OK" and "+" pass, while "-ERR" and "" fail.
bool isok(const std::string& line) { return !line.empty() && line[0] == '+'; }

bool readok() { return readln() && isok(net.reason); }

int readsk(int socket) {
    int secs = net_pop_timeout();
    char buf[512];
    // One read of up to 511 bytes. Only its first line is kept; later bytes are dropped, not put
    // into net.rest.
    int n = tsocket_read(socket, buf, 511, secs);
    switch (n) {
    case TS_WAIT_FAIL:
        emsg("smtp select error %s", tcperror());
        imsg("Error on select from smtp (%s)\n", tcperror());
        // Every failure reason starts "500", so callers see it like a server's permanent error.
        net.reason = std::string("500 ERROR ") + tcperror();
        return 0;
    case TS_EXCEPT:
        net.reason = std::string("500 ERROR ") + tcperror();
        return 0;
    case TS_TIMEOUT:
        imsg("SMTP Socket timeout error\n");
        net.reason = "500 Timeout";
        return 0;
    case TS_CLOSED:
        imsg("SMTP Socket closed\n");
        net.reason = "500 Closed";
        return 0;
    case TS_READ_FAIL:
        emsg("smtp error %s", tcperror());
        imsg("Error reading from smtp (%s)\n", tcperror());
        net.reason = std::string("500 ERROR ") + tcperror();
        return 0;
    default: break;
    }
    std::string line(buf, static_cast<size_t>(n));
    size_t lf = line.find('\n');
    if (lf != std::string::npos) line.resize(lf);
    // Example: a read of "250 OK\r\n" gives the reason "250 OK".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    imsg("response: %s\n", line.c_str());
    net.reason = line;
    return 1;
}
