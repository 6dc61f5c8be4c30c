// A server on a loopback port that answers one connection with a fixed
// script: it writes the bytes, ends its side, and reads whatever the client
// sends until the client closes. The fuzz targets of the POP3 and SMTP
// dialogues give it their input as the server's whole side of the talk.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class ScriptedPeer {
   public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    // The port it listens on (127.0.0.1).
    int port() const { return port_; }
    // Answers the next connection with `script` (in a thread of its own).
    void serve(std::string script);
    // Stops waiting for or talking to a client and waits for the thread.
    void finish();

   private:
    void run(std::string script);
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The one server of a fuzz process, made on first use.
ScriptedPeer& shared_peer();
