// The text of a stored message as a reply quotes it: the part a person
// reads (the plain version where there is one, else the HTML version as
// text), decoded and converted to UTF-8, each line behind a quote prefix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quillpad/message/line_source.h"

// Longest text a reply quotes: a bigger message is cut there.
inline constexpr size_t QUOTE_TEXT_MAX = 256 * 1024;

// The readable text of the message (UTF-8, line ends as they came), at most
// `max` bytes; "" when the message has no text part. Attachments and
// messages attached to it are left out. The source is read from its start.
std::string message_text(LineSource& msg, size_t max = QUOTE_TEXT_MAX);
// Every line of the text (ended by CR LF, CR or LF) as `prefix`, the line
// and "\n"; empty lines at the end are left out.
std::string quote_lines(std::string_view text, std::string_view prefix);

// Where an answer belongs in its conversation: the answered message's own
// Message-ID (its In-Reply-To) and, after the ids of its References, the
// References of the answer. Ids that are not one "<...>" of visible
// characters are left out; at most the last 20 earlier ids are kept.
struct ThreadIds {
    std::string in_reply_to;  // "" when the message has no usable id
    std::string references;   // ids separated by blanks
};
ThreadIds thread_ids(std::string_view message_id, std::string_view references);
