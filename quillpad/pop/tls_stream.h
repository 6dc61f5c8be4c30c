// TLS over a connected server socket (OpenSSL). The socket primitives in
// tcplib route reads, writes and closes of a socket through here once TLS
// has started on it, so the dialogues above keep speaking lines as before.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TlsOptions {
    std::string ca_file;  // PEM file of trusted authorities; empty: the system's store
    bool verify = true;   // check the chain and the host name (or address)
};

// Runs the client handshake on fd, naming `host` (a name or a numeric
// address) in SNI and checking the certificate against it. False with the
// reason in `why` (the certificate's fault, or what went wrong); the socket
// is then still open and carries no TLS.
bool tls_start(int fd, std::string_view host, const TlsOptions& opt, int timeout_ms, std::string& why);
// True while TLS runs on fd.
bool tls_on(int fd);
// Reads at most len bytes, waiting at most timeout_ms (negative: no wait).
// Returns the count or one of tcplib's TS_ codes.
int tls_recv(int fd, char* buf, size_t len, int timeout_ms);
// Writes all bytes, each wait at most timeout_ms; false when that failed.
bool tls_send(int fd, const char* data, size_t len, int timeout_ms);
// Ends TLS on fd (a close_notify if it can go at once) and frees its state;
// the caller closes the socket.
void tls_end(int fd);
// The protocol and cipher of the connection, for the log.
std::string tls_describe(int fd);
