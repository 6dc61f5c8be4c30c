// A scripted TCP peer on a loopback port for tests of the network code: it
// accepts one connection and plays its steps (send, pause, read one line,
// stay silent, reset, close), recording the lines the client wrote.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One step of the peer's script. kind decides whether text or ms is used, and the helpers below
// set the unused field to empty or 0.
struct ScriptStep {
    enum Kind { send, pause, recv_line, hold, reset } kind;
    std::string text;  // bytes to send
    int ms = 0;        // pause length
};

inline ScriptStep say(std::string text) { return {ScriptStep::send, std::move(text), 0}; }
// The pause runs in slices of at most 10 ms, so a stop request from the destructor ends it early.
inline ScriptStep wait_ms(int ms) { return {ScriptStep::pause, {}, ms}; }
inline ScriptStep hear() { return {ScriptStep::recv_line, {}, 0}; }
// Stays silent until the client closes or the test drops the server (at most
// 10 s, so no test can hang).
inline ScriptStep hold() { return {ScriptStep::hold, {}, 0}; }
// Ends the connection with a reset, so that the client's read fails.
inline ScriptStep reset() { return {ScriptStep::reset, {}, 0}; }

// Owns a listening socket and one thread that serves a single client. The constructor binds to the
// loopback address with port 0 left in the zeroed address, so the system picks the port, and reads
// it back with getsockname. The thread starts only if bind and listen worked. lines() and the
// destructor join the thread. mu_ guards lines_ because the thread appends to it while the test
// may read it.
class ScriptServer {
public:
    explicit ScriptServer(std::vector<ScriptStep> steps, bool ipv6 = false) : steps_(std::move(steps)) {
        lfd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bool ok;
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            ok = bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            socklen_t len = sizeof a;
            getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            socklen_t len = sizeof a;
            getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        // ok_ stays false when bind or listen fails. A host without IPv6 loopback fails the bind,
        // and the tcplib test then skips that case.
        ok_ = ok && listen(lfd_, 4) == 0;
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    // Setting stop_ before the join ends a pause or hold early, so dropping the server does not
    // wait out a hold. The wait for a client and the wait for a line check only their own
    // 10-second poll limits.
    ~ScriptServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (lfd_ >= 0) close(lfd_);
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    // Waits for the script to finish and returns the lines the client wrote.
    std::vector<std::string> lines() {
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lk(mu_);
        return lines_;
    }

private:
    // Serves one connection. It waits up to 10 s for a client and then plays the steps in order. A
    // failed line read or a reset ends the script early, and the client socket is closed once the
    // loop ends. pending carries bytes from one recv_line step to the next, so two lines that
    // arrive in one segment feed two hear steps.
    void run() {
        pollfd p{lfd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string pending;
        for (const ScriptStep& s : steps_) {
            if (s.kind == ScriptStep::send) {
                size_t off = 0;
                while (off < s.text.size()) {
                    // MSG_NOSIGNAL keeps a send to a client that has gone from raising SIGPIPE in
                    // the test process. A failed send ends only this step.
                    ssize_t n = ::send(fd, s.text.data() + off, s.text.size() - off, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    off += static_cast<size_t>(n);
                }
            } else if (s.kind == ScriptStep::pause) {
                // For example, 25 ms sleeps 10, 10 and then 5.
                for (int left = s.ms; left > 0 && !stop_; left -= 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
            } else if (s.kind == ScriptStep::recv_line) {
                if (!read_line(fd, pending)) break;
            } else if (s.kind == ScriptStep::hold) {
                char buf[256];
                // 200 slices of 50 ms give the 10-second ceiling. Bytes the client sends are read
                // and dropped, and the hold ends on a poll error, a read error or the client's
                // close, where recv returns 0.
                for (int slice = 0; slice < 200 && !stop_; slice++) {
                    pollfd q{fd, POLLIN, 0};
                    int r = poll(&q, 1, 50);
                    if (r < 0 || (r > 0 && recv(fd, buf, sizeof buf, 0) <= 0)) break;
                }
            } else if (s.kind == ScriptStep::reset) {
                // A linger of zero time makes the close after the loop send a reset instead of a
                // normal end. The break skips any later steps.
                linger lg{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                break;
            }
        }
        close(fd);
    }
    // Takes one line out of pending, dropping its LF and at most one CR before it, and records it.
    // Otherwise it reads up to 512 bytes more, waiting at most 10 s for each read. Returns false
    // on time-out, error or end of stream, leaving any unterminated tail in pending.
    bool read_line(int fd, std::string& pending) {
        for (;;) {
            size_t lf = pending.find('\n');
            if (lf != std::string::npos) {
                std::string line = pending.substr(0, lf);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending.erase(0, lf + 1);
                std::lock_guard<std::mutex> lk(mu_);
                lines_.push_back(line);
                return true;
            }
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 10000) <= 0) return false;
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending.append(buf, static_cast<size_t>(n));
        }
    }

    std::vector<ScriptStep> steps_;
    std::atomic<bool> stop_{false};
    int lfd_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// A loopback port on which nothing listens (bound, then released).
inline int unused_port() {
    // Port 0 lets the system choose a free port, which is read back before the socket is closed,
    // so nothing listens there afterward.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}
