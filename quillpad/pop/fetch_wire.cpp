// Reading TOP and RETR answers piece by piece, knowing where lines begin.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>

#include "quillpad/config/log.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/fetch_internal.h"
#include "quillpad/pop/tcplib.h"

namespace {
bool next_starts_line = true;
}

void wire_reset() { next_starts_line = true; }

bool wire_piece(WirePiece& p) {
    p.starts_line = next_starts_line;
    if (net.sk < 0 && net.rest.find("\r\n") == std::string::npos) {
        imsg("No connection reading from POP host");
        return false;
    }
    // The clock and the time-out are only needed when a read must wait.
    std::chrono::steady_clock::time_point deadline{};
    bool timed = false;
    for (;;) {
        size_t crlf = net.rest.find("\r\n");
        if (crlf != std::string::npos && crlf <= FETCH_LINE_WRAP) {
            p.text.assign(net.rest.view().substr(0, crlf));
            net.rest.consume(crlf + 2);
            p.ends_line = true;
            next_starts_line = true;
            return true;
        }
        if (net.rest.size() > FETCH_LINE_WRAP) {
            // A long line: hand over a piece, never splitting a CR from its LF.
            size_t cut = FETCH_LINE_WRAP;
            if (net.rest.view()[cut - 1] == '\r') cut--;
            p.text.assign(net.rest.view().substr(0, cut));
            net.rest.consume(cut);
            p.ends_line = false;
            next_starts_line = false;
            return true;
        }
        if (net.sk < 0) return false;
        if (!timed) {
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(net_pop_timeout());
            timed = true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            imsg("Timeout reading from POP host");
            return false;
        }
        char buf[8192];
        // Acknowledge at once: servers that write a reply line and its data
        // separately would otherwise wait for a delayed acknowledgement on
        // every message.
        int one = 1;
        setsockopt(net.sk, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        int n = tsocket_read_ms(net.sk, buf, sizeof buf, static_cast<int>(left.count()));
        if (n <= 0) {
            if (n == TS_TIMEOUT) imsg("Timeout reading from POP host");
            else if (n != TS_CLOSED) imsg("Error reading from POP host (%s)", tcperror());
            else imsg("POP host closed the connection");
            // The answer is cut off: the session cannot be trusted any more.
            tcp_close();
            return false;
        }
        net.rest.append(std::string_view(buf, static_cast<size_t>(n)));
    }
}

bool wire_reply(std::string& line) {
    wire_reset();
    WirePiece p;
    if (!wire_piece(p)) {
        line.clear();
        return false;
    }
    line = p.text;
    // The rest of an over-long reply line is of no use: drop it.
    while (!p.ends_line) {
        if (!wire_piece(p)) return false;
    }
    return true;
}
