// The `network` client: POP/SMTP/POPPASS connections with their own line
// buffer, used for the password change at a POPPASS server.
#include "quillpad/pop/network.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillpad/pop/tcplib.h"

namespace {

// net_read holds at most this many unread bytes while it looks for a CRLF, and net_writeln cuts
// outgoing lines to this length before adding CRLF.
constexpr size_t kLineMax = 1023;

// vsnprintf returns the length it wanted, so the copy is clamped: longer output keeps its first
// 2047 bytes. A formatting error yields an empty string.
std::string vformat(const char* fmt, va_list ap) {
    char buf[2048];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return {};
    return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Every message gets the "NET: " prefix; with a null sink the text goes nowhere.
void send_to(net_sink sink, const std::string& text) {
    if (sink) sink(("NET: " + text).c_str());
}

// Always returns 1, and formats nothing when no error sink is set.
__attribute__((format(printf, 2, 3))) int net_emsg(network* n, const char* fmt, ...) {
    if (!n->emsg) return 1;
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    send_to(n->emsg, s);
    return 1;
}

__attribute__((format(printf, 2, 3))) int net_dmsg(network* n, const char* fmt, ...) {
    if (!n->dmsg) return 1;
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    send_to(n->dmsg, s);
    return 1;
}

// Using an object that was never initialised is a programming error.
bool usable(network* n) {
    if (!n) return false;
    // init_value is set only by net_init; any other value ends the whole process with exit(1)
    // rather than returning false.
    if (n->init_value != NET_INIT_VALUE) {
        fputs("Error Using Network before Init\n", stderr);
        exit(1);
    }
    return true;
}

// Case-insensitive prefix test, so "PASS x" matches "pass".
bool starts_nc(const std::string& s, const char* prefix) {
    return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

// The log form of a command or reply: passwords never appear.
std::string masked(const std::string& text) {
    // Any text starting with these letters is masked, whatever follows: "PASS secret" is logged as
    // "pass ****".
    if (starts_nc(text, "pass")) return "pass ****";
    if (starts_nc(text, "newpass")) return "newpass ****";
    return text;
}

// Poll time-out in milliseconds from the object's seconds and microseconds.
int wait_ms(const network* n) {
    // For example, 5 s and 500000 us make 5500000 us, which is 5500 ms. A negative total gives -1,
    // which poll treats as waiting without limit; very large values are clamped to INT_MAX.
    long total_us = n->timeout_sec * 1000000L + n->timeout_usec;
    if (total_us < 0) return -1;
    long ms = total_us / 1000;
    return ms > 0x7fffffffL ? 0x7fffffff : static_cast<int>(ms);
}

void wipe(std::string& s) {
    // The writes go through a volatile pointer so the zeroing is not dropped as dead stores.
    // shrink_to_fit then asks for the buffer to be released.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); i++) p[i] = '\0';
    s.clear();
    s.shrink_to_fit();
}

}  // namespace

// Any first character followed by "OK" counts, as in "+OK". Numbered replies are compared by
// value: "250 ok" gives 250, a success, and "550 no" is a refusal. "-ERR" fails the digit test.
bool check_cmd_response(const char* reply) {
    if (!reply) return false;
    size_t len = strlen(reply);
    if (len >= 3 && reply[1] == 'O' && reply[2] == 'K') return true;
    // A numbered reply succeeds below 400: 2xx and the 3xx prompts of POPPASS
    // and SMTP DATA; 4xx and 5xx are refusals, and so is a reply without a number.
    if (!isdigit(static_cast<unsigned char>(reply[0]))) return false;
    return atoi(reply) < 400;
}

// Every field is reset to its default and the marker is set; every other call needs this first, or
// usable() ends the process.
int net_init(network* n, net_sink emsg, net_sink dmsg) {
    if (!n) return 0;
    *n = network{};
    n->init_value = NET_INIT_VALUE;
    n->emsg = emsg;
    n->dmsg = dmsg;
    return 1;
}

// The old password is zeroed before it is replaced. The username is logged but the password never
// is. A null argument sets NET_E_USER_ALLOC.
int net_set_user(network* n, const char* username, const char* password) {
    if (!usable(n)) return 0;
    if (!username || !password) {
        n->last_error = NET_E_USER_ALLOC;
        return 0;
    }
    wipe(n->password);
    n->username = username;
    n->password = password;
    net_dmsg(n, "net set username and password.");
    net_dmsg(n, "  username = %s.", n->username.c_str());
    return 1;
}

// Slots 0, 1 and 2 follow the order of the what[] table: POP, SMTP, POPPASS. The address and port
// are stored per slot; nothing is connected here.
int net_set(network* n, const char* ip_address, int port, int connection) {
    if (!usable(n)) return 0;
    if (connection < 0 || connection > 2) {
        n->last_error = NET_E_CONN_TYPE;
        return 0;
    }
    if (!ip_address) {
        n->last_error = NET_E_SET_ALLOC;
        return 0;
    }
    static const char* const what[3] = {"POP Connection information setup.", "SMTP Connection information setup.",
                                         "POPPASS Connection information setup."};
    n->ip_address[connection] = ip_address;
    n->port[connection] = port;
    net_dmsg(n, "%s", what[connection]);
    net_dmsg(n, "  IP Address = %s", ip_address);
    net_dmsg(n, "        Port = %d", port);
    return 1;
}

// Returns the line length plus 2 for its CRLF, -1 when poll times out or fails, and 0 otherwise.
// At most max_size-1 bytes are copied and NUL-terminated, but the whole line is consumed. For
// example, "+OK hi\r\nrest" returns 8, copies "+OK hi" and keeps "rest".
int net_read(network* n, int use_which, char* data, size_t max_size) {
    if (!usable(n)) return 0;
    if (use_which < 0 || use_which > 2) {
        net_emsg(n, "Incorrect port to read {%d}", use_which);
        return 0;
    }
    const char* end;
    // A line already in the buffer is returned without touching the socket.
    while (!(end = static_cast<const char*>(memmem(n->stored_read, n->stored_len, "\r\n", 2)))) {
        int fd = n->connection[use_which];
        if (fd < 0) return 0;
        // The buffer is left as it is, so later reads return 0 in the same way until net_close or
        // a new open resets stored_len.
        if (n->stored_len >= kLineMax) return 0;  // a full buffer without CRLF
        int ms = wait_ms(n);
        pollfd p{fd, POLLIN | POLLPRI, 0};
        int rc;
        do rc = poll(&p, 1, ms);
        while (rc < 0 && errno == EINTR);
        if (rc <= 0) {
            net_dmsg(n, "setting timeout failed");
            return -1;
        }
        // Hang-up and error wake-ups still reach recv, which then reports them as 0 or -1.
        if ((p.revents & (POLLPRI | POLLNVAL)) || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return 0;
        // poll has just reported data, so the receive does not wait; it fills only up to kLineMax.
        ssize_t got = recv(fd, n->stored_read + n->stored_len, kLineMax - n->stored_len, MSG_DONTWAIT);
        if (got <= 0) {
            if (got < 0) n->last_error = errno;
            return 0;
        }
        n->stored_len += static_cast<size_t>(got);
    }
    size_t line_len = static_cast<size_t>(end - n->stored_read);
    if (data && max_size > 0) {
        size_t copy = line_len < max_size - 1 ? line_len : max_size - 1;
        memcpy(data, n->stored_read, copy);
        data[copy] = '\0';
    }
    size_t used = line_len + 2;
    // The remaining bytes move to the front, so the next search starts at offset 0.
    memmove(n->stored_read, n->stored_read + used, n->stored_len - used);
    n->stored_len -= used;
    return static_cast<int>(line_len + 2);
}

int net_readln(network* n, int use_which, std::string& line) {
    // One byte more than kLineMax, so the longest possible buffered line fits with its NUL.
    char buf[kLineMax + 1];
    line.clear();
    int rc = net_read(n, use_which, buf, sizeof buf);
    if (rc > 0) line = buf;
    return rc;
}

// Partial sends are looped until all bytes are out. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE. Returns 1 when all bytes are sent, 0 on failure and -1 on time-out; empty
// data returns 1 at once.
int net_write(network* n, int use_which, const std::string& data) {
    if (!usable(n)) return 0;
    if (use_which < 0 || use_which > 2 || n->connection[use_which] < 0) return 0;
    int fd = n->connection[use_which];
    size_t off = 0;
    while (off < data.size()) {
        pollfd p{fd, POLLOUT | POLLPRI, 0};
        int rc;
        do rc = poll(&p, 1, wait_ms(n));
        while (rc < 0 && errno == EINTR);
        if (rc <= 0) {
            net_dmsg(n, "setting timeout failed");
            return -1;
        }
        if (p.revents & (POLLPRI | POLLNVAL | POLLERR)) {
            net_emsg(n, "Write Exception Error -- out-of-band data or any exceptional error condition");
            return 0;
        }
        ssize_t w = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A send that would block goes back to poll rather than failing.
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (w <= 0) {
            n->last_error = errno;
            net_emsg(n, "net_write failed to write data correctly.");
            return 0;
        }
        off += static_cast<size_t>(w);
    }
    return 1;
}

// The line is cut first, then trailing CR and LF are stripped and one CRLF is added, so at most
// 1025 bytes are sent. For example, "QUIT\n" becomes "QUIT\r\n".
int net_writeln(network* n, int use_which, const char* line) {
    std::string text(line ? line : "");
    if (text.size() > kLineMax) text.resize(kLineMax);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    text += "\r\n";
    return net_write(n, use_which, text);
}

// A slot with no open connection returns 1 without sending, which lets net_send_quit call all
// three slots. Returns -1 only when QUIT gets no reply. Passwords are masked in both logs.
int net_cmd(network* n, int connection, const char* fmt, ...) {
    if (!usable(n)) return 0;
    if (connection < 0 || connection > 2) return 0;
    if (n->connection[connection] < 0) return 1;
    va_list ap;
    va_start(ap, fmt);
    std::string cmd = vformat(fmt, ap);
    va_end(ap);
    net_dmsg(n, "%s {%s}", "Server <--", masked(cmd).c_str());
    if (net_writeln(n, connection, cmd.c_str()) <= 0) {
        net_emsg(n, "On %d -- Failed to write command {%s}", connection, masked(cmd).c_str());
        return 0;
    }
    std::string reply;
    if (net_readln(n, connection, reply) <= 0) {
        if (starts_nc(cmd, "QUIT")) return -1;
        net_emsg(n, "On %d -- Failed to read responce from command {%s}", connection, masked(cmd).c_str());
        return 0;
    }
    net_dmsg(n, "%s {%s}", "Server -->", masked(reply).c_str());
    if (check_cmd_response(reply.c_str())) return 1;
    // The reply's leading number becomes last_error: "550 denied" gives 550, while "-ERR" gives 0.
    // The full reply goes to error_string.
    n->last_error = atoi(reply.c_str());
    n->error_string = reply;
    net_emsg(n, "On %d -- Command Error located {%s}", connection, reply.c_str());
    return 0;
}

// A slot that is already open counts as success. An address shorter than 4 characters or a zero
// port is refused. The stored address is lowercased in place before the lookup. A refused greeting
// leaves its text in error_string.
int net_pop_smtp_open(network* n, int connection) {
    if (!usable(n)) return 0;
    if (connection < 0 || connection > 2) {
        net_emsg(n, "Unexpected server type in net_pop_smtp_open...");
        return 0;
    }
    if (n->connection[connection] >= 0) {
        net_emsg(n, "Connection %d is already up...", connection);
        return 1;
    }
    std::string& addr = n->ip_address[connection];
    if (addr.size() < 4) {
        net_emsg(n, "Could not open net -- IP Address not set {%d}", connection);
        return 0;
    }
    if (n->port[connection] == 0) {
        net_emsg(n, "Could not open net -- Port not set {%d}", connection);
        return 0;
    }
    for (char& c : addr) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    int lookup_failed = 0;
    int fd = tcp_openx(addr.c_str(), n->port[connection], &lookup_failed);
    // last_error takes the connect result from net.werrno whether or not the connect succeeded.
    n->last_error = net.werrno;
    if (fd < 0) {
        net_emsg(n, lookup_failed ? "gethostbyname failed." : "Connection to Socket Failed.");
        return 0;
    }
    n->connection[connection] = fd;
    // All three slots share one read buffer, so bytes left from an earlier connection would
    // otherwise be read as this server's greeting.
    n->stored_len = 0;
    net_dmsg(n, "Channel successfully opened.");
    std::string greeting;
    if (net_readln(n, connection, greeting) <= 0) {
        net_emsg(n, "No reply message received.");
        return 0;
    }
    net_dmsg(n, "%s %s", "Server -->", greeting.c_str());
    if (!check_cmd_response(greeting.c_str())) {
        n->error_string = greeting;
        return 0;
    }
    return 1;
}

namespace {

// Returns the nonzero error code, so net_open's result is 0 only on success.
int open_failed(network* n, int connection, int err) {
    n->failed_connection = connection;
    n->last_error = err;
    return err;
}

int login(network* n, int connection) {
    // && stops early: the password is not sent when the user command is refused.
    return net_cmd(n, connection, "user %s", n->username.c_str()) &&
           net_cmd(n, connection, "pass %s", n->password.c_str());
}

}  // namespace

// A POPPASS port, if set, is the only one used; POP and SMTP are then skipped. Otherwise POP is
// required and SMTP is optional, greeted with HELO followed by the SMTP host's own address. An
// SMTP failure sends QUIT on every open slot. failed_connection records which slot failed.
int net_open(network* n) {
    if (!usable(n)) return 0;
    if (n->port[NET_POPPASS]) {
        if (!net_pop_smtp_open(n, NET_POPPASS)) {
            net_emsg(n, "Failed to connect to POPPASS port");
            return open_failed(n, NET_POPPASS, NET_E_CONNECT);
        }
        if (!login(n, NET_POPPASS)) {
            net_dmsg(n, "Failed password check to POPPASS");
            return open_failed(n, NET_POPPASS, NET_E_LOGIN);
        }
        return n->last_error = 0;
    }
    if (!n->port[NET_POP]) {
        net_emsg(n, "Unexpected connection type in net_open");
        return open_failed(n, NET_POP, NET_E_NO_PORTS);
    }
    if (!net_pop_smtp_open(n, NET_POP)) {
        net_emsg(n, "Connection to pop server failed in net_open");
        return open_failed(n, NET_POP, NET_E_CONNECT);
    }
    if (!login(n, NET_POP)) {
        net_emsg(n, "Pop Password/Username Failed");
        return open_failed(n, NET_POP, NET_E_LOGIN);
    }
    if (n->port[NET_SMTP]) {
        if (!net_pop_smtp_open(n, NET_SMTP)) {
            net_emsg(n, "Failed to open SMTP server correctly");
            net_send_quit(n);
            return open_failed(n, NET_SMTP, NET_E_CONNECT);
        }
        if (!net_cmd(n, NET_SMTP, "HELO %s", n->ip_address[NET_SMTP].c_str())) {
            net_emsg(n, "SMTP 'HELO' command failed");
            net_send_quit(n);
            return open_failed(n, NET_SMTP, NET_E_HELO);
        }
    }
    return n->last_error = 0;
}

int net_change_pass(network* n, const char* new_password) {
    if (!usable(n)) return 0;
    if (!n->port[NET_POPPASS]) {
        net_emsg(n, "Port for POPPASS has not been set");
        return 0;
    }
    // net_open returns 0 on success, so any other value is a failure.
    if (net_open(n) != 0) {
        net_emsg(n, "Connection to POPPASS Failed to open");
        return 0;
    }
    // A null password is sent as an empty one. The POPPASS connection stays open for the caller to
    // close.
    if (net_cmd(n, NET_POPPASS, "newpass %s", new_password ? new_password : "")) {
        net_dmsg(n, "Password has been changed at POPPASS");
        return 1;
    }
    net_emsg(n, "New Password Failed at POPPASS");
    return 0;
}

// Every open slot is closed and marked -1 even when close fails, so one failure leaves nothing
// open. The result is 0 if any close failed.
int net_close(network* n) {
    if (!usable(n)) return 0;
    int ok = 1;
    for (int c = 0; c < 3; c++) {
        if (n->connection[c] < 0) continue;
        if (close(n->connection[c]) == 0) {
            net_dmsg(n, "Channel %d close successfully", c);
        } else {
            n->last_error = errno;
            net_emsg(n, "Channel %d close failed", c);
            ok = 0;  // the others are still closed: nothing is left open
        }
        n->connection[c] = -1;
    }
    n->stored_len = 0;
    return ok;
}

int net_send_quit(network* n) {
    if (!usable(n)) return 0;
    // SMTP is quit first, then POP, then POPPASS; net_cmd skips slots that are not open, and each
    // result is ignored.
    net_cmd(n, NET_SMTP, "QUIT");
    net_cmd(n, NET_POP, "QUIT");
    net_cmd(n, NET_POPPASS, "QUIT");
    return net_close(n);
}

// The init marker, sinks and port numbers stay, so the object can be reused after new net_set and
// net_set_user calls.
int net_clear(network* n) {
    if (!usable(n)) return 0;
    net_close(n);
    wipe(n->password);
    n->username.clear();
    n->error_string.clear();
    for (auto& a : n->ip_address) a.clear();
    return 1;
}

int net_lasterror(network* n) {
    // A null object reports 1; an uninitialised one ends the process in usable().
    if (!n) return 1;
    usable(n);
    return n->last_error;
}

const char* net_texterror(network* n) {
    // The text lives in one static string, so each call overwrites the previous result. A code
    // without its own case falls back to error_string, then strerror for 1 to 4095: after a "550
    // denied" refusal the reply itself is returned.
    static std::string text;
    if (!n) return (text = "NET has not been defined").c_str();
    usable(n);
    switch (n->last_error) {
    case 10: text = "Memory Allocation Error -- in net_set_user"; break;
    case 11: text = "Memory Allocation Error -- in net_set"; break;
    case 12: text = "Connection Type Not Expected"; break;
    case 20: text = "Tried to open Index file but failed"; break;
    case 21: text = "Tried to write to Index file but failed"; break;
    case 22: text = "Tried to read from Index file but failed"; break;
    case 23: text = "Tried to close Index file but failed"; break;
    case 30:
        text = "Incorrect Username/Password (" + (n->error_string.empty() ? std::string("unknown") : n->error_string) + ")";
        break;
    case 31: text = "SMTP 'HELO' command failed"; break;
    case 32: {
        const std::string& a = n->ip_address[n->failed_connection];
        text = "Failed to Connected to " + (a.empty() ? std::string("'invalid ip address'") : a);
        break;
    }
    case 33: text = "Connection not POP/SMTP/POPPASS"; break;
    default:
        if (!n->error_string.empty()) text = n->error_string;
        else if (n->last_error > 0 && n->last_error < 4096) text = strerror(n->last_error);
        else text = "Unexpected Error";
    }
    return text.c_str();
}
