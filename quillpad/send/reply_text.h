// The text of a stored message as a reply quotes it (the reading code's own
// walk of the message in its quoting mode), and the ids that place an
// answer in its conversation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quillpad/message/line_source.h"

// Most bytes of quoted text a reply carries: a bigger message is cut there.
inline constexpr long QUOTE_TEXT_MAX = 256 * 1024;

// The message's readable text, each line behind `prefix` and ended by
// `line_end`, encoded for a page (prefix included); attachments are named,
// not shown. Empty lines at the end are left out. `wml`: for a WML page.
std::string quote_message(LineSource& msg, std::string_view prefix, std::string_view line_end, bool wml = false);

// Where an answer belongs in its conversation: the answered message's own
// Message-ID (its In-Reply-To) and, after the ids of its References, the
// References of the answer. Ids that are not one "<...>" of visible
// characters are left out; at most the last 20 earlier ids are kept.
struct ThreadIds {
    std::string in_reply_to;  // "" when the message has no usable id
    std::string references;   // ids separated by blanks
};
ThreadIds thread_ids(std::string_view message_id, std::string_view references);
