// What an error text means to the person who reads it: the log and a site's
// own templates keep the exact messages (codes, hosts, server replies); the
// shipped pages say in plain words what happened.
#pragma once

#include <string>
#include <string_view>

enum class ErrorKind { other, wrong_login, session_ended, server_unreachable, server_busy, server_not_secure };

struct ErrorWords {
    std::string code;  // the first message code in the text ("W11", "E45"), or empty
    ErrorKind kind = ErrorKind::other;
};

// Reads the recorded messages (separated by `line_break`).
ErrorWords error_words(std::string_view text, std::string_view line_break);
// The English sentence for a kind (translated by the caller), or null for
// `other`, whose messages are shown as they are.
const char* error_plain_text(ErrorKind kind);
