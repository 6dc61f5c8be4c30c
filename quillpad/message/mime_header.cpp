// MIME header fields of a part.
#include "quillpad/message/mime_header.h"

#include <map>

#include "quillpad/message/charset.h"
#include "quillpad/message/rfc2047.h"

namespace {

// Bounds the distinct parameter names kept from one header value; later ones are ignored.
constexpr size_t kMaxParams = 64;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // A "%" without two hex digits after it stays as it is: "5%x" is kept.
        if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One piece of a parameter: "name*2*=..." is piece 2 of "name", extended.
struct Piece {
    std::string value;
    bool extended = false;
};
// Per base name the first plain value and the first piece of each index are kept; repeats are
// dropped.
struct Param {
    std::string plain;                // "name=value"
    bool has_plain = false;
    std::map<int, Piece> pieces;      // RFC 2231 "name*" and "name*N"
};

// Pieces join in index order, as the map sorts them; only the lowest piece, when extended, may
// carry charset'language', and the language is dropped. Extended pieces are percent-decoded,
// others taken raw. For {0: utf-8''a%20b extended, 1: c} the bytes "a bc" go to to_utf8 with
// "utf-8".
std::string join_pieces(const std::map<int, Piece>& pieces) {
    std::string charset, bytes;
    bool first = true;
    for (const auto& [index, piece] : pieces) {
        std::string_view v = piece.value;
        if (first && piece.extended) {
            // charset'language'value
            size_t q1 = v.find('\'');
            // Without two quotes no charset is taken and the whole value is percent-decoded.
            size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
            if (q2 != std::string_view::npos) {
                charset.assign(v.substr(0, q1));
                v = v.substr(q2 + 1);
            }
        }
        first = false;
        bytes += piece.extended ? percent_decode(v) : std::string(v);
    }
    return to_utf8(charset, bytes);
}

}  // namespace

// The first parameter of that name is returned; a static empty string stands for none, so the
// reference stays valid.
const std::string& HeaderParams::get(std::string_view name) const {
    static const std::string empty;
    for (const auto& [n, v] : params)
        if (n == name) return v;
    return empty;
}

bool HeaderParams::has(std::string_view name) const {
    for (const auto& p : params)
        if (p.first == name) return true;
    return false;
}

HeaderParams parse_params(std::string_view s) {
    HeaderParams out;
    size_t i = 0;
    bool quoted = false;
    // The leading value runs to the first ";" outside double quotes.
    while (i < s.size() && (quoted || s[i] != ';')) {
        if (s[i] == '"') quoted = !quoted;
        i++;
    }
    out.value = lower(trim(s.substr(0, i)));
    std::map<std::string, Param> found;
    std::vector<std::string> order;
    while (i < s.size() && order.size() < kMaxParams) {
        while (i < s.size() && (is_ws(s[i]) || s[i] == ';')) i++;
        size_t name_start = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';') i++;
        if (i >= s.size() || s[i] == ';') continue;  // a word without "=" is no parameter
        std::string name = lower(trim(s.substr(name_start, i - name_start)));
        i++;
        while (i < s.size() && is_ws(s[i])) i++;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            for (i++; i < s.size() && s[i] != '"'; i++) {
                // Only a quote or a backslash is escaped: Windows paths keep theirs.
                if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) i++;
                value += s[i];
            }
            if (i < s.size()) i++;  // the closing quote
            while (i < s.size() && s[i] != ';') i++;
        } else {
            // An unquoted value runs to the next ";" and is trimmed, so blanks inside it are kept.
            size_t v0 = i;
            while (i < s.size() && s[i] != ';') i++;
            value.assign(trim(s.substr(v0, i - v0)));
        }
        if (name.empty()) continue;
        // RFC 2231: "name*" (extended), "name*N" (piece N), "name*N*" (both).
        std::string base = name;
        bool extended = false;
        int index = -1;
        // For "filename*1*" base is "filename", extended, index 1; "filename*" is extended piece
        // 0; "name*0" is piece 0, not extended.
        if (size_t star = name.find('*'); star != std::string::npos) {
            base = name.substr(0, star);
            std::string_view rest = std::string_view(name).substr(star + 1);
            if (!rest.empty() && rest.back() == '*') {
                extended = true;
                rest.remove_suffix(1);
            } else if (rest.empty()) {
                extended = true;
            }
            index = 0;
            if (!rest.empty()) {
                index = 0;
                for (char c : rest) {
                    // A non-digit, or an index past 999 before another digit, drops the parameter;
                    // this also keeps index at most 9999.
                    if (c < '0' || c > '9' || index > 999) {
                        index = -2;
                        break;
                    }
                    index = index * 10 + (c - '0');
                }
            }
            if (index < 0) continue;
        }
        if (!found.count(base)) order.push_back(base);
        Param& p = found[base];
        // A plain value has index -1; only the first one is kept.
        if (index < 0) {
            if (!p.has_plain) {
                p.plain = value;
                p.has_plain = true;
            }
        } else if (!p.pieces.count(index)) {
            p.pieces[index] = Piece{value, extended};
        }
    }
    for (const std::string& name : order) {
        const Param& p = found[name];
        // Any RFC 2231 pieces take precedence over a plain value of the same name.
        out.params.emplace_back(name, p.pieces.empty() ? p.plain : join_pieces(p.pieces));
    }
    return out;
}

// A field name is one or more printable ASCII characters other than ":" and space; blanks may sit
// before the colon. "Subject : x" passes, ":x" and "From x" do not.
bool header_block_line(std::string_view line) {
    if (line.empty()) return false;
    if (line[0] == ' ' || line[0] == '\t') return true;
    size_t i = 0;
    while (i < line.size() && line[i] > 32 && line[i] < 127 && line[i] != ':') i++;
    if (i == 0) return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return i < line.size() && line[i] == ':';
}

bool is_multipart(std::string_view type) { return type.substr(0, 10) == "multipart/"; }

bool holds_message(std::string_view type) { return type == "message/rfc822" || type == "message/global"; }

void HeaderBlock::line(std::string_view text) {
    // A continuation is joined with its leading blank and no line end; one that would push past
    // kMaxField is dropped whole, while a later shorter one may still fit.
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t') && !field_.empty()) {
        if (field_.size() + text.size() <= kMaxField) field_.append(text);
        return;
    }
    // A new field first hands the collected one to take(); the first call gets an empty field,
    // which has no colon and is ignored.
    take(field_);
    field_.assign(text.substr(0, kMaxField));
}

void HeaderBlock::take(std::string_view field) {
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = lower(trim(field.substr(0, colon)));
    std::string_view value = field.substr(colon + 1);
    // The first of a repeated field counts, as in most readers.
    if (name == "content-type" && !h_.saw_type) {
        // saw_type is set even when the value is unusable, so a later Content-Type cannot replace
        // it.
        type_ = parse_params(value);
        h_.saw_type = true;
        // A type must have a subtype; "text" alone is no type at all.
        h_.type = type_.value.find('/') != std::string::npos ? type_.value : std::string();
        h_.charset = type_.get("charset");
        h_.boundary = type_.get("boundary");
    } else if (name == "content-transfer-encoding" && h_.cte == Cte::none) {
        h_.cte = cte_of(value);
    } else if (name == "content-disposition" && h_.disposition.empty()) {
        disp_ = parse_params(value);
        h_.disposition = disp_.value;
        // An empty leading value becomes "attachment", which also keeps later Content-Disposition
        // fields out.
        if (h_.disposition.empty()) h_.disposition = "attachment";
    } else if (name == "content-id" && h_.content_id.empty()) {
        std::string_view id = trim(value);
        // Brackets are stripped and anything after ">" dropped: "<a@b> x" gives "a@b".
        if (!id.empty() && id.front() == '<') {
            id.remove_prefix(1);
            size_t close = id.find('>');
            if (close != std::string_view::npos) id = id.substr(0, close);
        }
        h_.content_id.assign(trim(id));
    } else if (name == "content-description" && h_.description.empty()) {
        h_.description = rfc1522s(trim(value));
    }
}

// Call once after the last line: the field still held is taken here, and only then is the file
// name built, from the disposition's filename or else the type's name.
void HeaderBlock::finish() {
    take(field_);
    field_.clear();
    std::string name = disp_.get("filename");
    if (name.empty()) name = type_.get("name");
    // Many mailers put encoded words into file names instead of RFC 2231.
    if (name.find("=?") != std::string::npos)
        name = rfc1522s(name);
    else if (!utf8_valid(name))
        name = to_utf8("", name);
    // No control character survives into a file name (download headers, pages).
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    h_.name = name;
}
