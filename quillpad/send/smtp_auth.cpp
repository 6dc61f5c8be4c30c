// SMTP authentication with the user's POP login (EHLO, then AUTH LOGIN, or
// AUTH PLAIN when the server offers only that). Mechanism names go in upper
// case: some servers match them exactly.
#include <cctype>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/log.h"
#include "quillpad/message/headers.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/send/outgoing.h"
#include "quillpad/send/smtp.h"

namespace {

constexpr int kMaxChallenges = 5;  // a server asking more than this is not answered further
// Caps the lines read from one EHLO reply, so a server that keeps sending continuation lines
// cannot hold the loop forever.
constexpr int kMaxEhloLines = 200;  // lines of the EHLO reply read

// Casts to unsigned char before tolower, since a negative char value would be undefined behaviour
// there.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool send_line(SmtpConn& c, const std::string& line) { return smtp_write(c, (line + "\r\n").data(), line.size() + 2); }

}  // namespace

// A line whose fourth character is '-' means more lines follow. From "250-AUTH LOGIN PLAIN", the
// keyword is "auth login plain" and caps.auth becomes " login plain ". The padding blanks let
// callers search for " login " without matching inside another name.
bool smtp_ehlo(SmtpConn& c, const std::string& domain, SmtpCaps& caps) {
    if (!send_line(c, "ehlo " + domain)) return false;
    caps = SmtpCaps{};
    bool more = true;
    for (int n = 0; more; n++) {
        if (n >= kMaxEhloLines || !smtp_reply_line(c)) return false;
        std::string l = lower(net.reason.substr(0, 502));
        more = l.size() >= 4 && l[3] == '-';
        std::string_view keyword = std::string_view(l).substr(l.size() > 4 ? 4 : l.size());
        // substr(9) skips the three-digit code, the separator and "auth" with its blank or '='. An
        // "auth=" line counts only when no plain "auth" line came before it.
        if (keyword.starts_with("auth ")) caps.auth = " " + l.substr(9) + " ";
        else if (keyword.starts_with("auth=") && caps.auth.empty()) caps.auth = " " + l.substr(9) + " ";
        else if (keyword == "starttls" || keyword.starts_with("starttls ")) caps.starttls = true;
    }
    return true;
}

int smtp_auth(SmtpConn& c) {
    SmtpCaps caps;
    if (!smtp_ehlo(c, header_clean(get_domain()), caps)) return 0;
    const std::string& mechanisms = caps.auth;
    // c.code holds the number of the last EHLO line read, which is the one that ended the reply.
    if (c.code < 200 || c.code > 299) {
        imsg("smtp_auth: ehlo failed status %d\n", c.code);
        return 0;
    }
    if (mechanisms.empty()) {
        imsg("smtp_auth: smtp server didn't return auth information\n");
        return 0;
    }
    const std::string& user = xu.xpop_user[0];
    const std::string& pass = xu.xpop_pass[0];
    bool login = mechanisms.find(" login ") != std::string::npos;
    bool plain = mechanisms.find(" plain ") != std::string::npos;
    if (!login && !plain) {
        imsg("smtp_auth: smtp doesn't support auth login or plain\n");
        return 0;
    }
    // PLAIN is used only when LOGIN is not offered. Its credential is NUL, user, NUL, password,
    // base64-encoded on the command line itself.
    if (!login) {
        std::string cred;
        cred += '\0';
        cred += user;
        cred += '\0';
        cred += pass;
        if (!send_line(c, "AUTH PLAIN " + sencode_base64(cred))) return 0;
    } else if (!send_line(c, "AUTH LOGIN")) {
        return 0;
    }
    // Answers up to kMaxChallenges 3xx challenges. A 2xx reply succeeds; any other reply, or a
    // further challenge after the last round, fails.
    for (int round = 0; round <= kMaxChallenges; round++) {
        if (!smtp_reply(c)) return 0;
        if (c.code >= 200 && c.code < 300) {
            imsg("smtp_auth: auth login, smtp server told us we're done authenticating (%.200s)\n", net.reason.c_str());
            return 1;
        }
        if (c.code < 300 || c.code >= 400 || round == kMaxChallenges) {
            imsg("smtp_auth: auth login, failed response (%.200s)\n", net.reason.c_str());
            return 0;
        }
        // The challenge text after the code and blank is base64-decoded and lower-cased, then
        // searched for the words that pick the answer.
        std::string asked = lower(net.reason.size() > 4 ? decode_base64s(net.reason.c_str() + 4) : "");
        if (asked.find("username") != std::string::npos) {
            if (!send_line(c, sencode_base64(user))) return 0;
        } else if (asked.find("password") != std::string::npos) {
            if (!send_line(c, sencode_base64(pass))) return 0;
        } else {
            imsg("smtp_auth: server requested extra auth information (%.200s)\r\n", net.reason.c_str());
            // In SMTP AUTH, "*" cancels the exchange, so the server's next reply normally ends the
            // loop as a failure.
            if (!send_line(c, "*")) return 0;
        }
    }
    return 0;
}
