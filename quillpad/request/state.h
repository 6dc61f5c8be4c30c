// Request-wide state: one process serves one request, so this lives until exit.
#pragma once

#include <string>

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
    std::string cookie_lines[3];  // login, session-token and remembered-login cookie lines
};
extern RequestState g;

char* qp_strdup(const char* s);
int do_content();
bool ispressed(const char* name);
