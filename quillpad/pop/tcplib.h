// Socket primitives for the one server connection of the process: connect
// with a time-out, the command writer with its log and transcript copy, the
// timed read under the line reader, and the POP3/SMTP reply readers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "quillpad/pop/tls_stream.h"

// Received bytes not yet taken as lines. Taking from the front moves an
// offset; what is left is moved down only when more bytes arrive, so many
// short lines out of one large read cost no copying.
class RecvBuf {
public:
    std::string_view view() const { return std::string_view(buf_).substr(pos_); }
    size_t size() const { return buf_.size() - pos_; }
    bool empty() const { return pos_ == buf_.size(); }
    size_t find(std::string_view what) const { return view().find(what); }
    void consume(size_t n) {
        pos_ += n < size() ? n : size();
        if (pos_ == buf_.size()) clear();
    }
    void append(std::string_view bytes) {
        if (pos_ > 0) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        buf_.append(bytes);
    }
    void clear() {
        buf_.clear();
        pos_ = 0;
    }

private:
    std::string buf_;
    size_t pos_ = 0;
};

// Process-wide connection state, shared by the POP3 and SMTP dialogues.
struct NetState {
    int sk = -1;               // current server socket; -1 when none is open
    RecvBuf rest;              // received bytes not yet read as lines
    std::string reason;        // last reply line, without CRLF (at most 1999)
    int pop_timeout = 30;      // read time-out in seconds (setting `pop_timeout`)
    int werrno = 0;            // system error number of the last socket operation
    FILE* tlog = nullptr;      // transcript file while one is open
    std::string hostname;      // this machine's host name, filled on first use
    int auth_pending = 0;      // lines still to mask after an AUTH command
    bool in_data = false;      // between DATA and "." nothing is a credential
    // All POP3 talk of one request shares one time limit (`pop_conversation`):
    // while a POP3 session is open every wait is cut to what is left of it.
    bool pop_talk = false;       // a POP3 session is open
    long long pop_deadline_ms = 0;  // steady-clock milliseconds when the time is up (0: not started)
    bool pop_expired = false;    // the time is up: no more POP3 talk in this request
};
extern NetState net;

// A POP3 session opens (the request's conversation clock starts with the
// first) or closes. Begin returns false once the time is up.
bool net_pop_talk_begin();
void net_pop_talk_end();
// The wait allowed now: timeout_ms cut to what is left of the POP3
// conversation while a session is open (negative, no wait, stays).
int net_wait_ms(int timeout_ms);
// Loads `pop_timeout` from the settings: 30 when empty, 0 or not a number.
int net_pop_timeout();

// Connects by host name or numeric address (IPv4 or IPv6). Returns the socket
// or -1; *error is set to 1 when the name could not be resolved, 0 otherwise.
int tcp_openx(const char* name, int dst_port, int* error);
// Formats at most 7000 bytes and writes them to the socket.
void tcp_printf(int socket, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes bytes as they are (no formatting), with the same log and transcript.
// False when the write failed: the socket has then been closed.
bool tcp_write(int socket, const char* text, size_t len);
// Opens (name given) or closes (null or empty name) the transcript file.
int tcp_logfile(const char* name);
const char* tcp_hostname();
const char* tcperror();
void tcp_lasterror();
void tcp_startup();
// Closes the current connection (if any) and marks it invalid.
void tcp_close();
// Closes one server socket, ending its TLS first.
void tcp_close_fd(int fd);
// Starts TLS on a connected socket within the read time-out (see
// tls_stream.h); logs the outcome. False with the reason in `why`.
bool tcp_start_tls(int fd, const std::string& host, const TlsOptions& opt, std::string& why);

// Timed read: waits at most secs seconds (negative: no wait), reads at most
// bfsize bytes. Returns the count, or -1 read failed, -2 wait failed,
// -3 time-out, -4 peer closed, -5 exceptional condition.
enum { TS_READ_FAIL = -1, TS_WAIT_FAIL = -2, TS_TIMEOUT = -3, TS_CLOSED = -4, TS_EXCEPT = -5 };
int tsocket_read(int sk, char* bf, size_t bfsize, int secs);
// The same with the wait in milliseconds (negative: no wait).
int tsocket_read_ms(int sk, char* bf, size_t bfsize, int timeout_ms);

// The text that the log shows for a written command: credentials masked.
std::string tcp_log_text(const std::string& text);

// Longest line the reader delivers before wrapping a line without CRLF.
inline constexpr size_t READLN_WRAP = 1989;

// Reads one CRLF-terminated line from net.sk into net.reason (without CRLF).
// 1 when a line is there; 0 on failure or end of data (net.reason empty),
// after reporting E26 (no connection), E27 (time-out) or E28 (read error).
int readln();
// Reads past the continuation lines of a multi-line SMTP reply ("250-...").
int readln_sm();
// Forgets received bytes that were not delivered yet.
void readln_clear();
// Discards what the server has sent already; the byte count, -1 without a connection.
int readln_flush();

// True when the line starts with "+" (a POP3 "+OK").
bool isok(const std::string& line);
// Reads one POP3 reply line into net.reason; true when it is "+...".
bool readok();
// Reads one SMTP reply (first line of one read) into net.reason; 1 on success,
// 0 with a reason starting "500" on any failure.
int readsk(int socket);
