// Request-wide state: one process serves one request, so this lives until exit.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline constexpr const char* QP_PRODUCT = "Quillpad";
inline constexpr const char* QP_VERSION = "2.8a";
inline constexpr const char* QP_BUILD = "10b";

struct RequestState {
    std::string gcmd;           // command being run (at most 511 characters)
    bool g_ispost = false;      // REQUEST_METHOD is POST
    bool gcl = false;           // command-line mode (-query)
    std::string cl_query;       // query given with -query
    std::string g_server;       // SERVER_NAME as given
    std::string g_vhost;        // virtual host, lower case (at most 255)
    std::string g_dserver;      // cookie domain attribute, or empty
    std::string guser_agent;    // HTTP_USER_AGENT, lower case
    std::string remote_addr;    // REMOTE_ADDR, lower case
    int g_server_port = 0;
    std::string g_http = "http://";
    bool gwml = false;          // pages are WML
    std::string gbr = "<br>";   // line break in messages
    bool xoutlog = false;       // copy output to out.log
    bool glog_send = false;
    int xfetch_min = 0;
    bool isframe = false;
    bool xisframes = false;
    std::string path_script;    // URL path of the program in generated links
    int pid = 0;
    bool contdone = false;      // HTTP header written
    bool ui_changed = false;    // user data must be written back
    std::string program_path;   // argument 0, or the -ini path
    std::string charset;        // character set of the message being shown
    std::string page_policy;    // Content-Security-Policy of this page in place of the site's (stricter pages)
    std::string page_headers;   // extra header lines of this page (each ends in \n)
    std::string cookie_lines[3];  // login, session-token and remembered-login cookie lines
    std::string rutoken;        // session token placed in links (set by the login code)
    std::string method;         // REQUEST_METHOD, lower case (at most 511)
    bool replay = false;        // replaying dump.env / dump.in (-test)
    FILE* input = nullptr;      // request body: standard input, or dump.in when replaying
    bool process_done = false;  // the `process` field has chained its command
    bool purge_after = false;   // a form login ran: purge once the lock is released
};
extern RequestState g;

char* qp_strdup(const char* s);
// Writes the HTTP response header once; never in command-line mode. Returns 1.
int do_content();
// The field, or the field with ".x" (image buttons), is non-empty.
bool ispressed(const char* name);
// The stream the request body is read from.
FILE* request_input();
// Start-up and dispatch of one request; returns the exit status.
int request_main(int argc, char** argv);
// Second stage of start-up (settings for the final host, log file, language,
// signals); 0 when the settings file cannot be read.
int doinit(const char* ini_path, const char* vhost);
// Signals that end the process release the user's lock first.
[[noreturn]] void sig_exit(int sig);
