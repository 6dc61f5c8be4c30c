#include "fuzz/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

void ScriptedPeer::serve(std::string script) {
    finish();
    stop_ = false;
    thread_ = std::thread(&ScriptedPeer::run, this, std::move(script));
}

void ScriptedPeer::finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ScriptedPeer::run(std::string script) {
    // Polled in short steps so that finish() is never kept waiting long.
    pollfd lp{listener_, POLLIN, 0};
    while (!stop_ && poll(&lp, 1, 20) <= 0) {
    }
    if (stop_) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    size_t off = 0;
    while (off < script.size() && !stop_) {
        pollfd wp{fd, POLLOUT, 0};
        if (poll(&wp, 1, 20) <= 0) continue;
        ssize_t n = send(fd, script.data() + off, script.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    char buf[4096];
    while (!stop_) {
        pollfd rp{fd, POLLIN, 0};
        if (poll(&rp, 1, 20) <= 0) continue;
        if (recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
    close(fd);
}

ScriptedPeer& shared_peer() {
    static ScriptedPeer* peer = new ScriptedPeer();  // lives until exit, like the fuzz process
    return *peer;
}
