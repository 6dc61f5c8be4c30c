// A server on a loopback port that answers one connection with a fixed
// script, the server's whole side of the talk, and reads whatever the client
// sends until the client closes. The fuzz targets of the POP3 and SMTP
// dialogues give it their input as that script.
//
// At once: every byte is written straight away, then the server's side ends.
// By command: the first line (the greeting) is written, then one reply for
// each command line the client sends, as a POP3 server would: the lines up
// to "." for a positive answer to UIDL, LIST, TOP, RETR or CAPA, else one
// line. (A POP3 client may discard what came before it asked anything.)
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

class ScriptedPeer {
   public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    // The port it listens on (127.0.0.1).
    int port() const { return port_; }
    enum class Pace { at_once, by_command };
    // Answers the next connection with `script` (in a thread of its own).
    void serve(std::string script, Pace pace = Pace::at_once);
    // Stops waiting for or talking to a client and waits for the thread.
    void finish();

   private:
    void run(std::string script, Pace pace);
    bool send_all(int fd, std::string_view bytes);
    void answer_commands(int fd, std::string_view script);
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The one server of a fuzz process, made on first use.
ScriptedPeer& shared_peer();
