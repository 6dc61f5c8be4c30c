// Reading the header block of a stored message.
#include "quillpad/send/stored_head.h"

#include <strings.h>

namespace {

// Bytes of header lines kept, line ends not counted; lines past it are still read up to the blank
// line but dropped.
constexpr size_t kHeaderBlockMax = 1 << 20;  // stored header block read; the rest is dropped

}  // namespace

bool starts_nc(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Pieces are appended until one ends with eol; more turns false only when no first piece comes, so
// a last line without its end is still returned.
void read_line(LineSource& src, MsgLine& l, std::string& whole, bool& more) {
    whole.clear();
    more = src.next(l);
    if (!more) return;
    whole.assign(l.text);
    while (!l.eol && src.next(l)) whole.append(l.text);
}

std::string StoredHead::value(std::string_view name) const {
    for (const StoredHeader& h : headers) {
        std::string_view first = h.name_line;
        // The colon must follow the name at once: "subject" matches "Subject: Hi" but not
        // "Subjects: x" or "Subject : x"; the size test keeps the index in range.
        if (first.size() <= name.size() || first[name.size()] != ':' || !starts_nc(first, name)) continue;
        std::string v;
        for (const std::string& l : h.lines) v += l;
        // Continuation lines are joined with their leading blanks and no line break between them;
        // this cuts the name and its colon.
        v.erase(0, name.size() + 1);
        size_t a = v.find_first_not_of(" \t");
        return a == std::string::npos ? std::string() : v.substr(a);
    }
    return {};
}

StoredHead read_head(LineSource& src) {
    StoredHead h;
    MsgLine l;
    std::string line;
    bool more = true;
    size_t total = 0;
    for (;;) {
        read_line(src, l, line, more);
        if (!more || line.empty()) break;
        total += line.size();
        // Once over the limit every later line is dropped too, since total only grows.
        if (total > kHeaderBlockMax) continue;
        // A blank-led first line has no header to continue and starts one of its own.
        if ((line[0] == ' ' || line[0] == '\t') && !h.headers.empty()) {
            h.headers.back().lines.push_back(line);
            continue;
        }
        h.headers.push_back({line, {line}});
    }
    h.subject = h.value("subject");
    return h;
}
