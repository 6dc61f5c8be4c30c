// Header text for outgoing mail: cleaning, encoded words, display names and
// folding.
#include <cstring>
#include <string>
#include <string_view>

#include "quillpad/send/outgoing.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A plain word longer than this is encoded too, so that folding (which
// breaks only at blanks) can keep header lines short.
constexpr size_t kLongWord = 70;

// A word that cannot stand in a header as it is.
bool word_needs_encoding(std::string_view w) {
    if (w.size() > kLongWord) return true;
    if (w.find("=?") != std::string_view::npos) return true;  // would read as an encoded word
    for (unsigned char c : w)
        if (c > 126) return true;
    return false;
}

// Bytes of a UTF-8 character that starts with byte c (1 for a stray byte).
size_t utf8_len(unsigned char c) {
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Writes text as encoded words of at most 75 characters, separated by one
// blank, never splitting a UTF-8 character.
void put_encoded_words(std::string_view text, std::string& out) {
    const size_t overhead = strlen("=?") + strlen(SEND_CHARSET) + strlen("?B?") + strlen("?=");
    // Whole groups of three bytes fill the encoded text up to the limit.
    const size_t max_bytes = (ENCODED_WORD_MAX - overhead) / 4 * 3;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size()) {
            size_t n = utf8_len(static_cast<unsigned char>(text[end]));
            if (end + n > text.size()) n = text.size() - end;
            if (end + n - at > max_bytes && end > at) break;
            end += n;
        }
        if (!first) out += ' ';
        first = false;
        out += "=?";
        out += SEND_CHARSET;
        out += "?B?";
        out += sencode_base64(text.substr(at, end - at));
        out += "?=";
        at = end;
    }
}

// A display name that needs no quotes: words of atom characters.
bool plain_phrase(std::string_view s) {
    for (char c : s)
        if (strchr("()<>[]:;@\\,.\"", c)) return false;
    return true;
}

}  // namespace

std::string header_clean(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u == 127) c = ' ';
    }
    return out;
}

std::string encode_rfc1522(std::string_view in) {
    const std::string text = header_clean(in);
    std::string out;
    out.reserve(text.size() + 32);
    size_t pos = 0;
    while (pos < text.size()) {
        // The blanks before the next word are copied as they are.
        size_t word = pos;
        while (word < text.size() && is_blank(text[word])) word++;
        out.append(text, pos, word - pos);
        if (word == text.size()) break;
        size_t end = word;
        while (end < text.size() && !is_blank(text[end])) end++;
        if (!word_needs_encoding(std::string_view(text).substr(word, end - word))) {
            out.append(text, word, end - word);
            pos = end;
            continue;
        }
        // A run of words that all need encoding becomes one string of encoded
        // words: blanks between encoded words vanish when they are decoded,
        // so the blanks between the run's words go inside the encoding.
        size_t run_end = end;
        for (;;) {
            size_t next = run_end;
            while (next < text.size() && is_blank(text[next])) next++;
            size_t next_end = next;
            while (next_end < text.size() && !is_blank(text[next_end])) next_end++;
            if (next == next_end || !word_needs_encoding(std::string_view(text).substr(next, next_end - next))) break;
            run_end = next_end;
        }
        put_encoded_words(std::string_view(text).substr(word, run_end - word), out);
        pos = run_end;
    }
    return out;
}

std::string encode_phrase(std::string_view in) {
    std::string name = header_clean(in);
    size_t a = name.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    name = name.substr(a, name.find_last_not_of(" \t") - a + 1);
    for (unsigned char c : name)
        if (c > 126) {
            std::string out;
            put_encoded_words(name, out);
            return out;
        }
    if (plain_phrase(name)) return name;
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string format_mailbox(std::string_view name, std::string_view address) {
    std::string phrase = encode_phrase(name);
    std::string addr = header_clean(address);
    if (phrase.empty()) return addr;
    return phrase + " <" + addr + ">";
}

std::string fold_header(std::string_view name, std::string_view value) {
    std::string line = std::string(name) + ": " + std::string(value);
    std::string out;
    out.reserve(line.size() + 16);
    const size_t first_break = name.size() + 2;  // never break between the name and its value
    size_t start = 0;
    while (line.size() - start > HEADER_FOLD_WIDTH) {
        size_t limit = start + HEADER_FOLD_WIDTH;
        size_t lo = start == 0 ? first_break : start + 1;
        size_t brk = std::string::npos;
        for (size_t i = limit; i > lo; i--)
            if (is_blank(line[i])) {
                brk = i;
                break;
            }
        if (brk == std::string::npos) {
            // No blank in reach: break at the first one after it.
            for (size_t i = limit + 1; i < line.size(); i++)
                if (is_blank(line[i])) {
                    brk = i;
                    break;
                }
            if (brk == std::string::npos) break;
        }
        out.append(line, start, brk - start);
        out += "\r\n";
        start = brk;  // the blank leads the continuation line
    }
    out.append(line, start, std::string::npos);
    out += "\r\n";
    return out;
}
