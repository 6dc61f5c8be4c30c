// One pass over a message that records its MIME parts.
#include "quillpad/message/mime_tree.h"

#include <strings.h>

BoundaryTable bnd;

namespace {

bool only_blanks(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// The line is delim alone, or delim "--" (closing), with blanks after it.
// 0: no; 1: opening; 2: closing.
int delimiter_kind(std::string_view line, std::string_view delim) {
    if (line.size() < delim.size() || line.compare(0, delim.size(), delim) != 0) return 0;
    std::string_view rest = line.substr(delim.size());
    int kind = 1;
    if (rest.size() >= 2 && rest[0] == '-' && rest[1] == '-') {
        kind = 2;
        rest.remove_prefix(2);
    }
    return only_blanks(rest) ? kind : 0;
}

struct Level {
    int part;           // the multipart whose children this boundary separates
    std::string delim;  // "--" and the boundary
};

class Scanner {
  public:
    Scanner(LineSource& src, MimeTree& tree) : src_(src), t_(tree) {}
    void run();

  private:
    void start_part(int number, int parent, uint64_t at);
    void end_headers(uint64_t body_at);
    void close_down_to(int keep, uint64_t at);
    bool boundary_line(const MsgLine& line);

    LineSource& src_;
    MimeTree& t_;
    std::vector<Level> levels_;
    std::vector<bool> ended_;
    HeaderBlock hb_;
    int cur_ = 0;
    bool in_headers_ = true;
    int counter_ = 0;
    int learnt_ = 0;
};

void Scanner::start_part(int number, int parent, uint64_t at) {
    if (static_cast<int>(t_.parts.size()) >= MIME_MAX_PARTS) {
        t_.cut = true;
        in_headers_ = false;  // its lines are skipped as the body of the part before
        return;
    }
    MimePart p;
    p.number = number;
    p.parent = parent;
    p.depth = parent < 0 ? 0 : t_.parts[static_cast<size_t>(parent)].depth + 1;
    p.head_start = at;
    t_.parts.push_back(std::move(p));
    ended_.push_back(false);
    cur_ = static_cast<int>(t_.parts.size()) - 1;
    in_headers_ = true;
    hb_.reset();
}

void Scanner::end_headers(uint64_t body_at) {
    hb_.finish();
    MimePart& p = t_.parts[static_cast<size_t>(cur_)];
    p.h = hb_.headers();
    p.body_start = body_at;
    p.type = p.h.type;
    if (p.type.empty()) {
        const MimePart* parent = p.parent >= 0 ? &t_.parts[static_cast<size_t>(p.parent)] : nullptr;
        p.type = parent && parent->type == "multipart/digest" ? "message/rfc822" : "text/plain";
    }
    in_headers_ = false;
    if (p.multipart()) {
        // A multipart without a boundary cannot be split: it is read as text.
        if (p.h.boundary.empty()) {
            p.type = "text/plain";
        } else if (learnt_ < MIME_MAX_BOUNDARIES && p.depth < MIME_MAX_DEPTH) {
            learnt_++;
            levels_.push_back(Level{cur_, "--" + p.h.boundary});
        } else {
            t_.cut = true;
        }
    } else if (p.message() && p.depth < MIME_MAX_DEPTH) {
        // The body is a whole message: its own headers come first.
        int parent = cur_;
        start_part(-1, parent, body_at);
    }
}

// Ends every open part from the current one up to (not including) `keep`.
void Scanner::close_down_to(int keep, uint64_t at) {
    for (int p = cur_; p >= 0 && p != keep; p = t_.parts[static_cast<size_t>(p)].parent) {
        if (ended_[static_cast<size_t>(p)]) continue;
        ended_[static_cast<size_t>(p)] = true;
        t_.parts[static_cast<size_t>(p)].body_end = at;
    }
}

bool Scanner::boundary_line(const MsgLine& line) {
    if (levels_.empty() || line.text.size() < 2 || line.text[0] != '-' || line.text[1] != '-') return false;
    for (size_t k = levels_.size(); k-- > 0;) {
        int kind = delimiter_kind(line.text, levels_[k].delim);
        if (!kind) continue;
        int m = levels_[k].part;
        if (in_headers_) end_headers(line.offset);
        close_down_to(m, line.offset);
        levels_.resize(kind == 2 ? k : k + 1);
        if (kind == 2) {
            cur_ = m;  // what follows the closing line is the multipart's epilogue
            in_headers_ = false;
        } else {
            counter_++;
            t_.max_number = counter_;
            start_part(counter_, m, line.next);
        }
        return true;
    }
    return false;
}

void Scanner::run() {
    t_.parts.clear();
    t_.cut = false;
    t_.mime = false;
    MsgLine line;
    bool first = true;
    while (src_.next(line)) {
        if (first) {
            start_part(0, -1, line.offset);
            first = false;
        }
        if (boundary_line(line)) continue;
        if (!in_headers_) continue;
        if (line.text.empty() && line.eol) {
            end_headers(line.next);
            continue;
        }
        // A line that is no header field starts the body (a message
        // without the empty line, or without headers at all). The
        // mailbox "From " line before the headers is passed over.
        if (!header_block_line(line.text) && line.eol &&
            !(line.offset == 0 && line.text.substr(0, 5) == "From ")) {
            end_headers(line.offset);
            continue;
        }
        if (cur_ == 0 && line.text.size() >= 13 && strncasecmp(line.text.data(), "mime-version:", 13) == 0)
            t_.mime = true;
        hb_.line(line.text);
    }
    if (first) start_part(0, -1, 0);
    uint64_t end = src_.size();
    if (in_headers_) end_headers(end);
    for (size_t i = 0; i < t_.parts.size(); i++) {
        if (ended_[i]) continue;
        t_.parts[i].body_end = end;
        t_.parts[i].to_end = true;
    }
}

}  // namespace

int uu_first_number(const MimeTree& tree) { return tree.max_number >= 100 ? tree.max_number + 1 : 100; }

void mime_scan(LineSource& src, MimeTree& tree) {
    Scanner s(src, tree);
    s.run();
}

const MimePart* MimeTree::find(int number) const {
    for (const MimePart& p : parts)
        if (p.number == number) return &p;
    return nullptr;
}

int MimeTree::first_child(int i) const {
    size_t next = static_cast<size_t>(i) + 1;
    return next < parts.size() && parts[next].parent == i ? static_cast<int>(next) : -1;
}

int MimeTree::next_sibling(int i) const {
    // Parts are in the order they begin, so a part's subtree follows it
    // directly: the first later part no deeper than it ends the subtree.
    const MimePart& p = parts[static_cast<size_t>(i)];
    for (size_t k = static_cast<size_t>(i) + 1; k < parts.size(); k++) {
        if (parts[k].depth < p.depth) return -1;
        if (parts[k].depth == p.depth) return parts[k].parent == p.parent ? static_cast<int>(k) : -1;
    }
    return -1;
}

void boundary_clear() {
    bnd.bound.clear();
    bnd.endbound = false;
}

int boundary_add(std::string_view line) {
    size_t at = std::string_view::npos;
    for (const char* key : {"boundary=", "Boundary=", "BOUNDARY="})
        if ((at = line.find(key)) != std::string_view::npos) break;
    if (at == std::string_view::npos) return 0;
    std::string_view v = line.substr(at + 9);
    if (!v.empty() && v[0] == '"') {
        v.remove_prefix(1);
        v = v.substr(0, v.find('"'));
    } else {
        v = v.substr(0, v.find(';'));
        v = v.substr(0, v.find_first_of(" \t"));
    }
    if (v.empty()) return 0;
    std::string b = "--" + std::string(v.substr(0, 502));
    for (const std::string& known : bnd.bound)
        if (known == b) return 0;
    if (static_cast<int>(bnd.bound.size()) >= MIME_MAX_BOUNDARIES) return 0;
    bnd.bound.push_back(std::move(b));
    return 1;
}

int boundary_check(std::string_view line) {
    for (const std::string& b : bnd.bound) {
        int kind = delimiter_kind(line, b);
        if (kind) {
            bnd.endbound = kind == 2;
            return 1;
        }
    }
    return 0;
}

const std::string& get_boundary(int i) {
    static const std::string empty;
    if (i < 0 || i >= static_cast<int>(bnd.bound.size())) return empty;
    return bnd.bound[static_cast<size_t>(i)];
}

std::string nopath(std::string_view name) {
    size_t cut = name.find_last_of("/\\:");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string strip_brackets(std::string_view text) {
    if (text.empty() || text[0] != '<') return std::string(text);
    text.remove_prefix(1);
    return std::string(text.substr(0, text.find('>')));
}
