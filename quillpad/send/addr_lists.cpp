// Address lists of outgoing mail: splitting into entries and mailboxes,
// the header form of a list, and the tokenizer the older callers use.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quillpad/send/outgoing.h"

namespace {

// Strips spaces, tabs, CR and LF at both ends; an all-blank text gives an empty string.
std::string trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

// A display name without its surrounding quotes and backslash escapes.
std::string unquoted(std::string_view s) {
    // Only a text both starting and ending with '"' is unquoted. A backslash is dropped and the
    // next character kept, e.g. "a\b" in quotes gives ab. A backslash just before the closing
    // quote stays as it is.
    std::string t = trimmed(s);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
    std::string out;
    for (size_t i = 1; i + 1 < t.size(); i++) {
        if (t[i] == '\\' && i + 2 < t.size()) i++;
        out += t[i];
    }
    return out;
}

// A display name may hold these only inside double quotes.
bool specials_outside_quotes(std::string_view s) {
    // Quoted text and parenthesised comments are skipped, and a backslash inside quotes skips the
    // next character. So Smith@Home is rejected, while "Smith@Home" in quotes or (at home) is
    // accepted.
    bool quoted = false;
    int comment = 0;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (quoted) {
            if (c == '\\') i++;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment++;
        } else if (c == ')' && comment > 0) {
            comment--;
        } else if (comment == 0 && strchr("@:;<>[]\\", c)) {
            return true;
        }
    }
    return false;
}

// One entry: "name <mailbox>", or "mailbox (comment)", or a bare mailbox.
AddrItem parse_item(std::string_view item) {
    // The first '<' outside quotes and comments decides the form. The text before it is the name,
    // and the text up to the next '>' is the mailbox.
    AddrItem r;
    bool quoted = false;
    int comment = 0;
    for (size_t i = 0; i < item.size(); i++) {
        char c = item[i];
        if (quoted) {
            if (c == '\\') i++;
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        else if (c == '(') comment++;
        else if (c == ')' && comment > 0) comment--;
        else if (c == '<' && comment == 0) {
            size_t close = item.find('>', i + 1);
            r.addr = trimmed(item.substr(i + 1, close == std::string_view::npos ? item.npos : close - i - 1));
            r.name = unquoted(item.substr(0, i));
            // ok needs no specials outside quotes in the name and only blanks after '>'; e.g. "A
            // <a@b> x" is not ok. A missing '>' takes the rest as the mailbox.
            r.ok = !specials_outside_quotes(item.substr(0, i)) &&
                   (close == std::string_view::npos || trimmed(item.substr(close + 1)).empty());
            return r;
        }
    }
    // No angle brackets: comments are the name, the rest is the mailbox.
    std::string addr, name;
    // Second pass: the outermost parentheses are dropped and inner ones kept. E.g. "a@b (Ann
    // (home))" gives mailbox a@b and name "Ann (home)". Inside quotes, parentheses stay in the
    // mailbox.
    comment = 0;
    quoted = false;
    for (char c : item) {
        if (!quoted && c == '(') {
            if (comment++ > 0) name += c;
            continue;
        }
        if (!quoted && c == ')' && comment > 0) {
            if (--comment > 0) name += c;
            continue;
        }
        if (comment > 0) {
            name += c;
            continue;
        }
        if (c == '"') quoted = !quoted;
        addr += c;
    }
    r.addr = trimmed(addr);
    r.name = trimmed(name);
    return r;
}

}  // namespace

// A ',' placed past the end closes the last entry, so the loop runs list.size() + 1 times. Commas
// split only outside quotes, angle brackets and comments; e.g. "\"Doe, J\" <j@x>, k@y" gives two
// entries.
std::vector<AddrItem> split_addr_list(std::string_view list) {
    std::vector<AddrItem> out;
    bool quoted = false, angle = false;
    int comment = 0;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); i++) {
        char c = i < list.size() ? list[i] : ',';
        if (quoted) {
            // When the text ends inside quotes, control falls through to the end check, so the
            // last entry is still closed.
            if (c == '\\') i++;
            else if (c == '"') quoted = false;
            if (i < list.size()) continue;
        } else if (c == '"') {
            quoted = true;
            continue;
        } else if (c == '(') {
            comment++;
        } else if (c == ')' && comment > 0) {
            comment--;
        } else if (comment == 0 && c == '<') {
            angle = true;
        } else if (comment == 0 && c == '>') {
            angle = false;
        }
        bool at_end = i >= list.size();
        // At the end the entry is closed even with a quote, bracket or comment still open.
        if (c == ',' && ((!quoted && !angle && comment == 0) || at_end)) {
            std::string item = trimmed(list.substr(start, (at_end ? list.size() : i) - start));
            if (!item.empty()) {
                AddrItem a = parse_item(item);
                a.text = item;
                // Entries with neither mailbox nor name are dropped; text keeps the trimmed
                // original entry.
                if (!a.addr.empty() || !a.name.empty()) out.push_back(std::move(a));
            }
            start = i + 1;
        }
    }
    return out;
}

// Control characters are cleaned first; then each entry is rebuilt by format_mailbox and joined
// with ", ".
std::string encode_addr_list(std::string_view list) {
    std::string out;
    for (const AddrItem& a : split_addr_list(header_clean(list))) {
        if (!out.empty()) out += ", ";
        out += format_mailbox(a.name, a.addr);
    }
    return out;
}

// Needs 1 to 320 bytes with an "@", and no blank, control character, DEL or any of <>,"(). E.g. "a
// b@c" and "<a@c>" fail.
bool addr_sendable(std::string_view addr) {
    if (addr.empty() || addr.size() > 320 || addr.find('@') == std::string_view::npos) return false;
    for (unsigned char c : addr)
        if (c <= ' ' || c == 127 || strchr("<>,\"()", c)) return false;
    return true;
}

// Drops double-quoted parts together with their quotes, keeping at most size - 1 characters; e.g.
// "\"Ann\" a@b" gives " a@b". A size of 0 gives an empty string.
std::string strnqcpy(std::string_view src, size_t size) {
    std::string out;
    if (size == 0) return out;
    bool quoted = false;
    for (char c : src) {
        if (out.size() >= size - 1) break;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted) out += c;
    }
    return out;
}

// Skips leading separators, then reads up to the next separator outside quotes and comments. pos
// moves past that separator, so repeated calls walk the text. The result is false once only
// separators remain. Quotes toggle here without backslash escapes.
bool AddrTokens::next(std::string_view separators, std::string& token) {
    token.clear();
    while (pos < text.size() && separators.find(text[pos]) != std::string_view::npos) pos++;
    if (pos >= text.size()) return false;
    bool quoted = false;
    int comment = 0;
    size_t start = pos;
    for (; pos < text.size(); pos++) {
        char c = text[pos];
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '(') comment++;
        else if (!quoted && c == ')' && comment > 0) comment--;
        else if (!quoted && comment == 0 && separators.find(c) != std::string_view::npos) break;
    }
    token = text.substr(start, pos - start);
    if (pos < text.size()) pos++;
    return true;
}

// Keeps the first 511 characters, or returns empty when those hold no "@".
std::string fix_addr(std::string_view token) {
    std::string t(token.substr(0, 511));
    return t.find('@') == std::string::npos ? std::string() : t;
}
