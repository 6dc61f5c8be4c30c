// The word scanner: which pieces of a message text are checked.
#include <cstring>

#include "quillpad/spell/spell.h"

namespace {

// Characters skipped before a word: quoting, brackets, digits, blanks.
bool lead_skip(char c) {
    return c != '\0' && (strchr("/:\"'<>()[] \r\n\t", c) != nullptr || (c >= '0' && c <= '9'));
}

bool word_end(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// Characters dropped from the end of a word: punctuation and digits.
bool trail_drop(char c) {
    return c != '\0' && (strchr("!/\"'<>()[].,:;?", c) != nullptr || (c >= '0' && c <= '9'));
}

}  // namespace

// Words with digits or punctuation inside (addresses, times) are checked
// as they stand; words shorter than 3 or longer than 29 characters are
// passed over.
std::optional<ScanWord> spell_next_word(std::string_view text, size_t& pos) {
    while (pos < text.size()) {
        while (pos < text.size() && lead_skip(text[pos])) pos++;
        size_t start = pos;
        while (pos < text.size() && !word_end(text[pos])) pos++;
        size_t end = pos;
        while (end > start && trail_drop(text[end - 1])) end--;
        size_t len = end - start;
        if (len >= SPELL_SCAN_MIN && len <= SPELL_SCAN_MAX) return ScanWord{start, text.substr(start, len)};
    }
    return std::nullopt;
}
