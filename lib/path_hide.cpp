#include "lib/path_hide.h"

namespace {

// Where a path may start: the start of the text or after one of these.
bool opens_word(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '(' || c == '[' || c == '"' || c == '\'' ||
           c == '<' || c == '=';
}

// Where a path ends.
bool closes_word(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ')' || c == ']' || c == '"' ||
           c == '\'' || c == ',' || c == ';' || c == '>';
}

}  // namespace

std::string hide_server_paths(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const bool starts = text[i] == '/' && (i == 0 || opens_word(text[i - 1]));
        if (!starts) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !closes_word(text[end])) end++;
        const std::string_view word = text.substr(i, end - i);
        const size_t last = word.find_last_of('/');
        // "/" alone or "/name" is no path to a file of the server.
        if (last == 0 || word.size() < 2 || word[1] == '/') {
            out += word;
        } else {
            out += "\u2026/";
            out += word.substr(last + 1);
        }
        i = end;
    }
    return out;
}
