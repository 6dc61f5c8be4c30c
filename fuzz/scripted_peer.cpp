#include "fuzz/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

ScriptedPeer::ScriptedPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        perror("scripted peer");
        abort();
    }
    port_ = ntohs(a.sin_port);
}

ScriptedPeer::~ScriptedPeer() {
    finish();
    if (listener_ >= 0) close(listener_);
}

void ScriptedPeer::serve(std::string script, Pace pace) {
    finish();
    stop_ = false;
    thread_ = std::thread(&ScriptedPeer::run, this, std::move(script), pace);
}

void ScriptedPeer::finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

namespace {

// The next line of text at `pos` with its line end; pos moves past it.
std::string_view take_line(std::string_view text, size_t& pos) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    return line;
}

constexpr int kIdleMs = 100;

bool is_dot_line(std::string_view line) {
    return line == ".\r\n" || line == ".\n" || line == ".";
}

// A POP3 command whose positive answer goes on up to a "." line.
bool multi_line_command(std::string_view cmd) {
    std::string c;
    for (char ch : cmd.substr(0, 5))
        c += static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    bool has_arg = cmd.find(' ') != std::string_view::npos &&
                   cmd.find_first_not_of(" \r\n", cmd.find(' ')) != std::string_view::npos;
    if (c.starts_with("top ") || c.starts_with("retr") || c.starts_with("capa")) return true;
    return (c.starts_with("uidl") || c.starts_with("list")) && !has_arg;
}

}  // namespace

bool ScriptedPeer::send_all(int fd, std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size() && !stop_) {
        pollfd wp{fd, POLLOUT, 0};
        if (poll(&wp, 1, 20) <= 0) continue;
        ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return off == bytes.size();
}

void ScriptedPeer::answer_commands(int fd, std::string_view script) {
    size_t pos = 0;
    if (!send_all(fd, take_line(script, pos))) return;
    std::string got;
    char buf[4096];
    int idle_ms = 0;
    while (!stop_ && pos < script.size()) {
        pollfd rp{fd, POLLIN, 0};
        if (poll(&rp, 1, 20) <= 0) {
            // A client that asks nothing more is waiting for the rest of an
            // answer (a line without its end, a list without its "."): it
            // gets the rest of the script rather than its read time-out.
            if ((idle_ms += 20) >= kIdleMs) break;
            continue;
        }
        idle_ms = 0;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        got.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = got.find('\n')) != std::string::npos && pos < script.size();) {
            std::string cmd = got.substr(0, nl);
            got.erase(0, nl + 1);
            size_t start = pos;
            std::string_view first = take_line(script, pos);
            if (!first.empty() && first[0] == '+' && multi_line_command(cmd))
                while (pos < script.size() && !is_dot_line(take_line(script, pos))) {
                }
            if (!send_all(fd, script.substr(start, pos - start))) return;
        }
    }
    send_all(fd, script.substr(pos));
}

void ScriptedPeer::run(std::string script, Pace pace) {
    // Polled in short steps so that finish() is never kept waiting long.
    pollfd lp{listener_, POLLIN, 0};
    while (!stop_ && poll(&lp, 1, 20) <= 0) {
    }
    if (stop_) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (pace == Pace::at_once)
        send_all(fd, script);
    else
        answer_commands(fd, script);
    shutdown(fd, SHUT_WR);
    char buf[4096];
    while (!stop_) {
        pollfd rp{fd, POLLIN, 0};
        if (poll(&rp, 1, 20) <= 0) continue;
        if (recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
    close(fd);
    // A client that connects again (to go on after a lost session) finds the
    // server gone at once instead of waiting for a greeting.
    while (!stop_) {
        if (poll(&lp, 1, 20) <= 0) continue;
        int again = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (again >= 0) close(again);
    }
}

ScriptedPeer& shared_peer() {
    static ScriptedPeer* peer = new ScriptedPeer();  // lives until exit, like the fuzz process
    return *peer;
}
