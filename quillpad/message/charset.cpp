// Conversion of mail text to UTF-8: UTF-8 and the Western single-byte sets
// are converted here, every other set through glibc's iconv.
#include "quillpad/message/charset.h"

#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kReplacement = 0xFFFD;
constexpr size_t kMaxLabel = 40;

// windows-1252 bytes 0x80-0x9F; the five holes stay the C1 code points, as
// browsers read them.
constexpr unsigned short kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct Alias {
    const char* label;
    const char* name;
};

// Labels seen in mail that iconv does not know by that name, or whose
// everyday use is wider than the standard set (a "gb2312" message is GBK
// in practice, "ks_c_5601-1987" is windows-949, "shift_jis" is windows-31J).
constexpr Alias kAliases[] = {
    {"utf8", "UTF-8"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"us-ascii", "WINDOWS-1252"},
    {"ascii", "WINDOWS-1252"},
    {"ansi_x3.4-1968", "WINDOWS-1252"},
    {"iso-8859-1", "WINDOWS-1252"},
    {"iso8859-1", "WINDOWS-1252"},
    {"iso_8859-1", "WINDOWS-1252"},
    {"latin1", "WINDOWS-1252"},
    {"l1", "WINDOWS-1252"},
    {"cp819", "WINDOWS-1252"},
    {"cp1252", "WINDOWS-1252"},
    {"x-cp1252", "WINDOWS-1252"},
    {"windows-1252", "WINDOWS-1252"},
    {"gb2312", "GB18030"},
    {"gb_2312-80", "GB18030"},
    {"euc-cn", "GB18030"},
    {"x-gbk", "GB18030"},
    {"gbk", "GB18030"},
    {"cp936", "GB18030"},
    {"ks_c_5601-1987", "CP949"},
    {"ks_c_5601", "CP949"},
    {"ksc5601", "CP949"},
    {"euc-kr", "CP949"},
    {"korean", "CP949"},
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"x-sjis", "CP932"},
    {"ms_kanji", "CP932"},
    {"windows-31j", "CP932"},
    {"iso-2022-jp", "ISO-2022-JP-2"},
    {"csiso2022jp", "ISO-2022-JP-2"},
    {"big5", "BIG5-HKSCS"},
    {"big-5", "BIG5-HKSCS"},
    {"cn-big5", "BIG5-HKSCS"},
    {"x-x-big5", "BIG5-HKSCS"},
    {"iso-8859-8-i", "ISO-8859-8"},
    {"windows-874", "CP874"},
    {"tis-620", "CP874"},
    {"x-mac-roman", "MACINTOSH"},
    {"macintosh", "MACINTOSH"},
};

// A multi-byte UTF-8 sequence at s[i]: its length when it is complete and
// valid, 0 when it is invalid, -1 when it is a valid start cut by the end.
int utf8_seq(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;       // no overlong forms
        if (c == 0xED) hi = 0x9F;       // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int k = 1; k < len; k++) {
        if (i + static_cast<size_t>(k) >= s.size()) return -1;
        unsigned char t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return 0;
    }
    return len;
}

void append_cp1252(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0xA0) {
        utf8_append(out, kCp1252High[c - 0x80]);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-8 text: valid sequences are copied; an invalid byte becomes U+FFFD,
// or (automatic) is read as windows-1252. A sequence cut by the end of the
// piece is returned as its length, for the caller to keep.
size_t copy_utf8(std::string_view in, std::string& out, bool fallback_1252) {
    size_t i = 0;
    while (i < in.size()) {
        size_t run = i;
        while (run < in.size() && static_cast<unsigned char>(in[run]) < 0x80) run++;
        out.append(in.data() + i, run - i);
        i = run;
        if (i >= in.size()) break;
        int len = utf8_seq(in, i);
        if (len < 0) return in.size() - i;
        if (len == 0) {
            if (fallback_1252)
                append_cp1252(out, static_cast<unsigned char>(in[i]));
            else
                utf8_append(out, kReplacement);
            i++;
            continue;
        }
        out.append(in.data() + i, static_cast<size_t>(len));
        i += static_cast<size_t>(len);
    }
    return 0;
}

std::string lower_trimmed(std::string_view label) {
    while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '"'))
        label.remove_prefix(1);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t' || label.back() == '"'))
        label.remove_suffix(1);
    std::string s(label);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

}  // namespace

void utf8_append(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool utf8_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            i++;
            continue;
        }
        int len = utf8_seq(s, i);
        if (len <= 0) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

size_t utf8_cut(std::string_view s, size_t max) {
    if (s.size() <= max) return s.size();
    size_t n = max;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    return n;
}

std::string charset_name(std::string_view label) {
    // RFC 2231 lets a language follow the charset ("utf-8*en").
    if (size_t star = label.find('*'); star != std::string_view::npos) label = label.substr(0, star);
    std::string low = lower_trimmed(label);
    if (low.empty() || low.size() > kMaxLabel) return "";
    // Only what charset names are made of: no iconv options ("//IGNORE"),
    // no paths, no spaces.
    for (char c : low)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':'))
            return "";
    if (low == "utf-8") return "UTF-8";
    for (const Alias& a : kAliases)
        if (low == a.label) return a.name;
    std::string up = low;
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return up;
}

namespace {

// Conversion descriptors put back by converters that are done, kept for the
// next converter of the same set: opening one costs thousands of
// instructions (module lookup, tables), and a list page converts a few words
// of every row. One request is one process, so the pool lives as long as it.
struct IconvPool {
    static constexpr size_t kMost = 16;
    struct Entry {
        std::string name;
        iconv_t cd;
    };
    std::vector<Entry> idle;
    // The descriptors go with the pool: dropped with it, they would be
    // memory that nothing refers to (a leak checker's finding at exit).
    ~IconvPool() {
        for (const Entry& e : idle) iconv_close(e.cd);
    }
};
IconvPool iconv_pool;

iconv_t iconv_take(const std::string& name) {
    std::vector<IconvPool::Entry>& idle = iconv_pool.idle;
    for (size_t i = idle.size(); i-- > 0;) {
        if (idle[i].name != name) continue;
        iconv_t cd = idle[i].cd;
        idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(i));
        return cd;
    }
    return iconv_open("UTF-8", name.c_str());
}

void iconv_give_back(std::string name, iconv_t cd) {
    // Back to the initial shift state, as a fresh descriptor starts.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<IconvPool::Entry>& idle = iconv_pool.idle;
    if (idle.size() >= IconvPool::kMost) {
        iconv_close(idle.front().cd);
        idle.erase(idle.begin());
    }
    idle.push_back({std::move(name), cd});
}

}  // namespace

Utf8Converter::Utf8Converter(std::string_view label) {
    std::string name = charset_name(label);
    if (name.empty()) {
        kind_ = CsKind::automatic;
    } else if (name == "UTF-8") {
        kind_ = CsKind::utf8;
    } else if (name == "WINDOWS-1252") {
        kind_ = CsKind::cp1252;
    } else {
        cd_ = iconv_take(name);
        kind_ = cd_ == reinterpret_cast<iconv_t>(-1) ? CsKind::automatic : CsKind::iconv;
        if (kind_ == CsKind::iconv) cd_name_ = std::move(name);
    }
}

Utf8Converter::~Utf8Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_give_back(std::move(cd_name_), cd_);
}

void Utf8Converter::feed(std::string_view in, std::string& out) {
    if (kind_ == CsKind::cp1252) {
        for (char c : in) append_cp1252(out, static_cast<unsigned char>(c));
        return;
    }
    std::string joined;
    if (!carry_.empty()) {
        joined = carry_ + std::string(in);
        in = joined;
        carry_.clear();
    }
    if (kind_ == CsKind::iconv) {
        feed_iconv(in, out);
        return;
    }
    size_t cut = copy_utf8(in, out, kind_ == CsKind::automatic);
    if (cut) carry_.assign(in.substr(in.size() - cut));
}

void Utf8Converter::feed_iconv(std::string_view in, std::string& out) {
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd_, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (errno == EINVAL) {  // a character cut by the end of the piece
            carry_.assign(src, left);
            return;
        }
        // Not a character of this set: one byte is replaced and skipped.
        utf8_append(out, kReplacement);
        src++;
        left--;
    }
}

void Utf8Converter::finish(std::string& out) {
    if (!carry_.empty()) {
        if (kind_ == CsKind::automatic)
            for (char c : carry_) append_cp1252(out, static_cast<unsigned char>(c));
        else
            utf8_append(out, kReplacement);
        carry_.clear();
    }
    if (kind_ == CsKind::iconv) {
        // Stateful sets (ISO-2022) return to their initial state.
        char buf[64];
        char* dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
    }
}

std::string to_utf8(std::string_view label, std::string_view in) {
    std::string out;
    out.reserve(in.size());
    Utf8Converter conv(label);
    conv.feed(in, out);
    conv.finish(out);
    return out;
}

std::string utf8_fold(std::string_view s) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            i++;
            continue;
        }
        int len = utf8_seq(s, i);
        if (len <= 0 || !utf8) {
            out += static_cast<char>(c);
            i++;
            continue;
        }
        unsigned cp = c & (0xFF >> (len + 1));
        for (int k = 1; k < len; k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        utf8_append(out, static_cast<unsigned>(towlower_l(static_cast<wint_t>(cp), utf8)));
        i += static_cast<size_t>(len);
    }
    return out;
}
