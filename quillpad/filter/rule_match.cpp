// Matching one message against rules: header fields decoded from their
// encoded-word form, the body read from the cached file at most once however
// many body rules there are (and searched case-folded in place), header
// fields lowered only when a case-insensitive rule asks. Rules are prepared
// once a request.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/filter/rules.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/rfc2047.h"

namespace {

struct LowerTable {
    unsigned char t[256];
    LowerTable() {
        for (int c = 0; c < 256; c++) t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
};
const LowerTable lower_table;
struct IdentityTable {
    unsigned char t[256];
    IdentityTable() {
        for (int c = 0; c < 256; c++) t[c] = static_cast<unsigned char>(c);
    }
};
const IdentityTable identity_table;

unsigned pair_slot(unsigned char a, unsigned char b) { return ((a << 5) ^ b) & (RULE_SHIFT_SLOTS - 1); }

// The body search: a window moves along the body by the shift of the last
// two bytes under it (zero only where the text's last pair hashes), and
// is compared in full there. Case is folded through the table when the
// rule ignores it, so the body itself is never copied.
bool body_contains(std::string_view hay, const PreparedRule& rule) {
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const auto* t = reinterpret_cast<const unsigned char*>(rule.text.data());
    const size_t m = rule.text.size(), n = hay.size();
    if (m == 0 || m > n) return false;
    const unsigned char* f = rule.exact ? identity_table.t : lower_table.t;
    if (m == 1) {
        for (size_t i = 0; i < n; i++)
            if (f[h[i]] == t[0]) return true;
        return false;
    }
    for (size_t i = 0; i + m <= n;) {
        uint16_t s = rule.shift[pair_slot(f[h[i + m - 2]], f[h[i + m - 1]])];
        if (s) {
            i += s;
            continue;
        }
        size_t k = 0;
        while (k < m && f[h[i + k]] == t[k]) k++;
        if (k == m) return true;
        i++;
    }
    return false;
}

// Where the body of a stored message starts: after the first empty line.
size_t body_start(const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) return text.size();
        size_t len = eol - pos;
        if (len == 0 || (len == 1 && text[pos] == '\r')) return eol + 1;
        pos = eol + 1;
    }
    return text.size();
}

}  // namespace

RuleHeader rule_header(std::string_view name) {
    for (int h = RH_FROM; h < RH_COUNT; h++)
        if (name == rule_header_names[h]) return static_cast<RuleHeader>(h);
    return RH_NONE;
}

RuleAction rule_action(std::string_view name) {
    for (int a = RA_MOVE; a < RA_COUNT; a++)
        if (!rules.ract[static_cast<size_t>(a)].empty() && name == rules.ract[static_cast<size_t>(a)])
            return static_cast<RuleAction>(a);
    return RA_NONE;
}

int rule_slot(RuleHeader h) {
    switch (h) {
        case RH_FROM: return H_FROM;
        case RH_SUBJECT: return H_SUBJECT;
        case RH_TO: return H_TO;
        case RH_SENDER: return H_SENDER;
        case RH_CC: return H_CC;
        default: return -1;
    }
}

void rule_lower_in_place(std::string& text) {
    for (char& c : text) c = static_cast<char>(lower_table.t[static_cast<unsigned char>(c)]);
}

PreparedRule rule_prepare(const UserRule& rule) {
    PreparedRule p;
    p.hdr = rule_header(rule.header);
    p.act = rule_action(rule.action);
    p.exact = rule.ncase != 0;
    p.text = rule.contains.substr(0, RULE_TEXT_MAX);
    if (!p.exact) rule_lower_in_place(p.text);
    const size_t m = p.text.size();
    if (p.hdr == RH_BODY && m >= 2) {
        p.shift.assign(RULE_SHIFT_SLOTS, static_cast<uint16_t>(m - 1));
        const auto* t = reinterpret_cast<const unsigned char*>(p.text.data());
        for (size_t j = 0; j + 1 < m; j++) p.shift[pair_slot(t[j], t[j + 1])] = static_cast<uint16_t>(m - 2 - j);
    }
    return p;
}

const std::vector<PreparedRule>& rules_prepared() {
    if (!rules.prepared_valid) {
        rules.prepared.clear();
        const int count = std::min(xu.nrules, static_cast<int>(xu.rules.size()));
        for (int k = 0; k < count; k++) rules.prepared.push_back(rule_prepare(xu.rules[static_cast<size_t>(k)]));
        rules.prepared_valid = true;
        rules.trace = log_topic("rules");
    }
    return rules.prepared;
}

void rules_changed() { rules.prepared_valid = false; }

RuleMatcher::RuleMatcher(const IdxRec& rec, int folder, int id) : rec_(rec), folder_(folder), id_(id) {}

std::string_view RuleMatcher::field(RuleHeader h, bool lower) {
    auto s = static_cast<size_t>(h);
    if (!have_[s]) {
        std::string_view raw = rec_.get(rule_slot(h));
        fields_[s] = raw.find("=?") == std::string_view::npos ? std::string(raw) : rfc1522s(raw);
        if (fields_[s].size() > RULE_TEXT_MAX) fields_[s].resize(RULE_TEXT_MAX);
        have_[s] = true;
    }
    if (!lower) return fields_[s];
    if (!lhave_[s]) {
        lfields_[s] = fields_[s];
        rule_lower_in_place(lfields_[s]);
        lhave_[s] = true;
    }
    return lfields_[s];
}

// The body: what follows the header block of the cached file. No rule text
// holds a line break, so a match never spans two lines.
std::string_view RuleMatcher::body() {
    if (!body_read_) {
        body_read_ = true;
        const std::string path = fld_msg_path(folder_, id_);
        if (FILE* f = fopen(path.c_str(), "rb")) {
            char buf[65536];
            size_t got;
            while ((got = fread(buf, 1, sizeof buf, f)) > 0) file_.append(buf, got);
            fclose(f);
            body_at_ = body_start(file_);
            body_ok_ = true;
        } else {
            imsg("Failed to open %s %s\n", path.c_str(), strerror(errno));
        }
    }
    return std::string_view(file_).substr(body_at_);
}

bool RuleMatcher::matches(const PreparedRule& rule) {
    // An empty text would match every message: a half-filled Delete rule
    // must not empty the inbox.
    if (rule.hdr == RH_NONE || rule.text.empty()) return false;
    if (rule.hdr == RH_BODY) {
        std::string_view b = body();
        if (!body_ok_ || !body_contains(b, rule)) return false;
        imsg("Body find matched (%s) \n", rule.text.c_str());
        return true;
    }
    std::string_view f = field(rule.hdr, !rule.exact);
    if (rules.trace)
        tmsg("Check if (%.*s) contains (%s) \n", static_cast<int>(f.size()), f.data(), rule.text.c_str());
    return f.find(rule.text) != std::string_view::npos;
}
