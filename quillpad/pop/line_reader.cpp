// The line reader over the server connection: CRLF lines out of net.rest,
// refilled by timed reads within pop_timeout.
#include <chrono>
#include <string>
#include <string_view>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/state.h"

namespace {

constexpr size_t kReadChunk = 412;
constexpr size_t kReasonMax = 1999;

void deliver(std::string_view line) {
    net.reason.assign(line.substr(0, kReasonMax));
}

}  // namespace

int readln() {
    size_t crlf = net.rest.find("\r\n");
    if (crlf != std::string::npos) {
        deliver(net.rest.view().substr(0, crlf));
        net.rest.consume(crlf + 2);
        return 1;
    }
    if (net.sk < 0) {
        net.reason.clear();
        emsg("%s", lang_get("E26: Invalid socket in readln\n"));
        return 0;
    }
    // The whole line must come within pop_timeout seconds, so a server that
    // trickles bytes cannot hold the request longer than one silent one.
    int timeout_ms = net_pop_timeout() * 1000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        char buf[kReadChunk];
        int n = tsocket_read_ms(net.sk, buf, sizeof buf, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (n == TS_CLOSED) {
            net.reason.clear();
            return 0;
        }
        if (n < 0) {
            do_content();
            net.reason.clear();
            if (n == TS_TIMEOUT) {
                f_error("%s", lang_get("E27: Timeout reading from pop/smtp server\n"));
            } else {
                f_error(lang_get("E28: Error reading from pop/smtp (%s)\n"), tcperror());
                tcp_close();
            }
            return 0;
        }
        std::string_view fresh(buf, static_cast<size_t>(n));
        size_t had = net.rest.size();
        net.rest.append(fresh);
        // A line end within the limit (also one whose CR came in the last read).
        crlf = net.rest.find("\r\n");
        if (crlf != std::string::npos && crlf <= READLN_WRAP) {
            deliver(net.rest.view().substr(0, crlf));
            net.rest.consume(crlf + 2);
            return 1;
        }
        if (net.rest.size() > READLN_WRAP) {
            // Too long to wait for its CRLF: deliver what came before this read.
            if (had > 0) {
                imsg("Line too long %d+%d wrapping at %d", static_cast<int>(had), n, static_cast<int>(had));
                deliver(net.rest.view().substr(0, had));
                net.rest.consume(had);
            } else {
                deliver(fresh);
                net.rest.clear();
                imsg("Line too long %d wrapping at %d", n, n);
            }
            return 1;
        }
    }
}

int readln_sm() {
    for (;;) {
        if (!readln()) return 0;
        if (net.reason.size() < 4 || net.reason[3] != '-') return 1;
    }
}

void readln_clear() { net.rest.clear(); }

int readln_flush() {
    net.rest.clear();
    net.reason.clear();
    if (net.sk < 0) return -1;
    int total = 0;
    // Only what has arrived already: a read that would wait ends the flush.
    for (;;) {
        char buf[512];
        int n = tsocket_read_ms(net.sk, buf, 511, 0);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n == TS_READ_FAIL || n == TS_WAIT_FAIL || n == TS_EXCEPT) tcp_close();
        break;
    }
    return total;
}

