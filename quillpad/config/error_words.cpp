// Sorting recorded error messages into what a person needs to know.
#include "quillpad/config/error_words.h"

#include <initializer_list>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "W11: ...", "E45 Already ...": a letter E, W or I and digits, then a
// colon or a blank, at the start of a message.
std::string code_at(std::string_view msg) {
    while (!msg.empty() && (msg[0] == ' ' || msg[0] == '\n' || msg[0] == '\r')) msg.remove_prefix(1);
    if (msg.size() < 3 || (msg[0] != 'E' && msg[0] != 'W' && msg[0] != 'I') || !is_digit(msg[1])) return {};
    size_t i = 1;
    while (i < msg.size() && is_digit(msg[i])) i++;
    if (i < msg.size() && msg[i] != ':' && msg[i] != ' ') return {};
    return std::string(msg.substr(0, i));
}

struct KindSigns {
    ErrorKind kind;
    std::initializer_list<const char*> codes;
    std::initializer_list<const char*> texts;  // English texts of messages without a code
};

// Checked in this order: a login that could not reach its server also
// reports "W14: Login failed", which must not read as a wrong password.
// "W10: Cannot login to host" is the server refusing the password.
const KindSigns kSigns[] = {
    {ErrorKind::server_not_secure, {}, {"Secure connection to ", "does not offer STLS", "does not offer STARTTLS"}},
    {ErrorKind::server_busy, {}, {"Server busy"}},
    {ErrorKind::server_unreachable,
     {"W12", "E10", "E26", "E27", "E28"},
     {"Cannot connect to POP host", "DNS lookup for POP host", "Invalid POP host"}},
    {ErrorKind::wrong_login,
     {"W10", "W11", "W14", "W20"},
     {"Username or password failed", "User or Password incorrect", "You must enter a password",
      "You must enter a username and password", "Invalid user ", "Zero length password"}},
    {ErrorKind::session_ended,
     {"E45"},
     {"Cookie expired", "Invalid token", "Invalid utokc", "Not currently logged in", "User token not available",
      "Require_cookies", "Invalid from ip address", "Login timed out"}},
};

}  // namespace

ErrorWords error_words(std::string_view text, std::string_view line_break) {
    ErrorWords out;
    std::string codes;  // every code seen, each followed by a blank
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = line_break.empty() ? std::string_view::npos : rest.find(line_break);
        std::string c = code_at(rest.substr(0, end));
        if (!c.empty()) {
            if (out.code.empty()) out.code = c;
            codes += c + " ";
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + line_break.size());
    }
    for (const KindSigns& s : kSigns) {
        bool hit = false;
        for (const char* c : s.codes) hit = hit || codes.find(std::string(c) + " ") != std::string::npos;
        for (const char* t : s.texts) hit = hit || text.find(t) != std::string_view::npos;
        if (hit) {
            out.kind = s.kind;
            break;
        }
    }
    return out;
}

const char* error_plain_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::wrong_login: return "Wrong user name or password. Please try again.";
        case ErrorKind::session_ended: return "Your session has ended. Please sign in again.";
        case ErrorKind::server_unreachable:
            return "The mail server cannot be reached just now. Please try again in a few minutes.";
        case ErrorKind::server_busy: return "The server is busy. Please try again in a moment.";
        case ErrorKind::server_not_secure:
            return "A secure connection to the mail server could not be made, so your password was not sent. "
                   "Please tell the site's administrator.";
        case ErrorKind::other: break;
    }
    return nullptr;
}
