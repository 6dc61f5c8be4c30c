// A small self-contained client with its own read buffer and up to three
// connections (POP, SMTP, POPPASS); used for password changes at a POPPASS
// server. The object belongs to its caller, usually on the caller's stack.
#pragma once

#include <cstddef>
#include <string>

enum NetConnection : int { NET_POP = 0, NET_SMTP = 1, NET_POPPASS = 2 };

// Error numbers kept in last_error (system error numbers may stand there too).
enum NetError : int {
    NET_E_USER_ALLOC = 10,
    NET_E_SET_ALLOC = 11,
    NET_E_CONN_TYPE = 12,
    NET_E_LOGIN = 30,
    NET_E_HELO = 31,
    NET_E_CONNECT = 32,
    NET_E_NO_PORTS = 33,
};

inline constexpr int NET_INIT_VALUE = 32000;
inline constexpr int POPPASS_PORT = 106;

using net_sink = void (*)(const char* text);

struct network {
    int init_value = 0;               // 32000 once net_init has run
    net_sink emsg = nullptr;          // error messages, or none
    net_sink dmsg = nullptr;          // debug messages, or none
    std::string error_string;         // last refused server reply; empty when none
    int last_error = 0;
    char stored_read[1024] = {};      // received bytes not yet returned as a line
    size_t stored_len = 0;
    int connection[3] = {-1, -1, -1};
    long timeout_sec = 30;            // a negative sum with timeout_usec: no limit
    long timeout_usec = 0;
    std::string ip_address[3];
    int port[3] = {0, 0, 0};
    std::string username;
    std::string password;             // wiped before it is released
    int failed_connection = 0;        // the connection that error 32 is about
};

int net_init(network* n, net_sink emsg, net_sink dmsg);
int net_set_user(network* n, const char* username, const char* password);
int net_set(network* n, const char* ip_address, int port, int connection);
// Opens the connections that the ports select and logs in: 0 or the error number.
int net_open(network* n);
int net_change_pass(network* n, const char* new_password);
// Sends one command and checks its reply: 1 accepted (-1 for an unanswered
// QUIT), 0 refused or failed.
int net_cmd(network* n, int connection, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int net_send_quit(network* n);
int net_close(network* n);
int net_clear(network* n);
const char* net_texterror(network* n);
int net_lasterror(network* n);

// Lower layers, exposed for tests and the callers that speak line by line.
int net_pop_smtp_open(network* n, int connection);
int net_read(network* n, int use_which, char* data, size_t max_size);
int net_readln(network* n, int use_which, std::string& line);
int net_write(network* n, int use_which, const std::string& data);
int net_writeln(network* n, int use_which, const char* line);
// True when a reply means success: "+OK", or a number below 400.
bool check_cmd_response(const char* reply);
