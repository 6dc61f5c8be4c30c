// Matching one message against rules: header fields decoded from their
// encoded-word form, the body read from the cached file at most once however
// many body rules there are (and searched case-folded in place), header
// fields lowered only when a case-insensitive rule asks. Rules are prepared
// once a request.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/filter/rules.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/rfc2047.h"

namespace {

// Folds ASCII A to Z into a to z. Every other byte, those from 128 up included, maps to itself, so
// case-insensitive rules fold only ASCII letters.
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

// Hashes a byte pair into the shift table. Two pairs that share a slot keep the smaller shift,
// which costs extra checks but never skips a match.
unsigned pair_slot(unsigned char a, unsigned char b) { return ((a << 5) ^ b) & (RULE_SHIFT_SLOTS - 1); }

// Exact rules compare bytes as they are, and the others go through lower_table, because
// rule_prepare has already lowered their texts.
const unsigned char* fold_of(bool exact) { return exact ? identity_table.t : lower_table.t; }

// True when text occurs at i after each haystack byte is folded with f. text itself is not folded,
// so it must already be in folded form.
bool text_at(const unsigned char* h, size_t n, size_t i, const std::string& text, const unsigned char* f) {
    if (i + text.size() > n) return false;
    for (size_t k = 0; k < text.size(); k++)
        if (f[h[i + k]] != static_cast<unsigned char>(text[k])) return false;
    return true;
}

// Builds the skip tables for texts of two or more bytes. The window w is the shortest text's
// length. A pair starting at j within a text's first w bytes gets shift w-2-j, taking the least
// over all texts, and the closing pair gets 0 and heads that slot's rule chain. With "spam" and
// "offer", w is 4: "sp" 2, "pa" 1, "am" 0, "of" 2, "ff" 1, "fe" 0, and other slots stay 3.
void make_group(BodyGroup& g, const std::vector<PreparedRule>& list) {
    g.window = SIZE_MAX;
    for (int r : g.members) g.window = std::min(g.window, list[static_cast<size_t>(r)].text.size());
    const size_t w = g.window;
    g.shift.assign(RULE_SHIFT_SLOTS, static_cast<uint16_t>(w - 1));
    g.head.assign(RULE_SHIFT_SLOTS, -1);
    g.next.assign(list.size(), -1);
    for (int r : g.members) {
        const auto* t = reinterpret_cast<const unsigned char*>(list[static_cast<size_t>(r)].text.data());
        for (size_t j = 0; j + 1 < w; j++) {
            uint16_t& s = g.shift[pair_slot(t[j], t[j + 1])];
            s = std::min<uint16_t>(s, static_cast<uint16_t>(w - 2 - j));
        }
        unsigned slot = pair_slot(t[w - 2], t[w - 1]);
        g.next[static_cast<size_t>(r)] = g.head[slot];
        g.head[slot] = r;
    }
}

// One pass over the body for every rule of the group; found[r] set for each
// rule whose text occurs.
void search_group(std::string_view body, const BodyGroup& g, const std::vector<PreparedRule>& list,
                  std::vector<char>& found) {
    const auto* h = reinterpret_cast<const unsigned char*>(body.data());
    const size_t n = body.size();
    const unsigned char* f = fold_of(g.exact);
    // One-byte texts have no pair for the shift tables, so each is found by a plain scan that
    // stops at its first hit.
    for (int r : g.singles)
        for (size_t i = 0; i < n && !found[static_cast<size_t>(r)]; i++)
            if (f[h[i]] == static_cast<unsigned char>(list[static_cast<size_t>(r)].text[0])) found[static_cast<size_t>(r)] = 1;
    if (g.members.empty()) return;
    size_t left = g.members.size();
    const size_t w = g.window;
    // i is where a candidate match starts, and the slot comes from the window's last two folded
    // bytes. A nonzero shift moves on. A zero shift checks each chained rule at i and then steps
    // by one. The loop stops once every member is found.
    for (size_t i = 0; i + w <= n && left;) {
        unsigned slot = pair_slot(f[h[i + w - 2]], f[h[i + w - 1]]);
        if (uint16_t s = g.shift[slot]) {
            i += s;
            continue;
        }
        for (int r = g.head[slot]; r >= 0; r = g.next[static_cast<size_t>(r)])
            if (!found[static_cast<size_t>(r)] && text_at(h, n, i, list[static_cast<size_t>(r)].text, f)) {
                found[static_cast<size_t>(r)] = 1;
                left--;
            }
        i++;
    }
}

// Where the body of a stored message starts: after the first empty line.
size_t body_start(const std::string& text) {
    // The first empty line, bare or just "\r", ends the headers. For "Subject: x\r\n\r\nHi" the
    // "\r" line sits at 12, so the body starts at 14. A file with no empty line has an empty body.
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

// Names are compared with the labels set by rules_set_names. An empty label is skipped, so an
// empty action string gives RA_NONE.
RuleAction rule_action(std::string_view name) {
    for (int a = RA_MOVE; a < RA_COUNT; a++)
        if (!rules.ract[static_cast<size_t>(a)].empty() && name == rules.ract[static_cast<size_t>(a)])
            return static_cast<RuleAction>(a);
    return RA_NONE;
}

// Unlisted headers, RH_BODY among them, give -1. matches reads the body for RH_BODY and returns
// early for RH_NONE, so field never gets either.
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
    // Set ncase keeps case. Otherwise the text is lowered once here, so matching need fold only
    // the message.
    p.exact = rule.ncase != 0;
    p.text = rule.contains.substr(0, RULE_TEXT_MAX);
    if (!p.exact) rule_lower_in_place(p.text);
    return p;
}

const std::vector<PreparedRule>& rules_prepared() {
    // The rules are rebuilt only after rules_changed. index keeps each rule's position, so body
    // results can be looked up by it. Group 0 holds case-folded body rules and group 1 exact ones,
    // and empty texts join neither.
    if (!rules.prepared_valid) {
        rules.prepared.clear();
        const int count = std::min(xu.nrules, static_cast<int>(xu.rules.size()));
        for (int k = 0; k < count; k++) {
            rules.prepared.push_back(rule_prepare(xu.rules[static_cast<size_t>(k)]));
            rules.prepared.back().index = k;
        }
        rules.body_groups.assign(2, BodyGroup{});
        rules.body_groups[1].exact = true;
        for (const PreparedRule& p : rules.prepared) {
            if (p.hdr != RH_BODY || p.text.empty()) continue;
            BodyGroup& g = rules.body_groups[p.exact ? 1 : 0];
            (p.text.size() == 1 ? g.singles : g.members).push_back(p.index);
        }
        for (BodyGroup& g : rules.body_groups)
            if (!g.members.empty()) make_group(g, rules.prepared);
        rules.prepared_valid = true;
        rules.trace = log_topic("rules");
    }
    return rules.prepared;
}

void rules_changed() { rules.prepared_valid = false; }

RuleMatcher::RuleMatcher(const IdxRec& rec, int folder, int id) : rec_(rec), folder_(folder), id_(id) {}

std::string_view RuleMatcher::field(RuleHeader h, bool lower) {
    auto s = static_cast<size_t>(h);
    // Each header is decoded at most once per matcher, only when it holds "=?", and cut to
    // RULE_TEXT_MAX. The lowered copy is made on the first case-insensitive rule that asks for it.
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
    // The file is read once per matcher. If it cannot be opened, body_ok_ stays false and every
    // body rule fails for this message.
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
        if (!body_ok_) return false;
        bool hit;
        // For prepared rules, the first body rule runs every group over the body once and keeps
        // all results in body_found_. Later body rules only read their slot.
        if (rule.index >= 0 && static_cast<size_t>(rule.index) < rules.prepared.size()) {
            if (body_found_.empty()) {
                body_found_.assign(rules.prepared.size(), 0);
                for (const BodyGroup& g : rules.body_groups) search_group(b, g, rules.prepared, body_found_);
            }
            hit = body_found_[static_cast<size_t>(rule.index)] != 0;
        } else {
            // A rule on its own (not one of the user's prepared rules).
            const auto* h = reinterpret_cast<const unsigned char*>(b.data());
            hit = false;
            for (size_t i = 0; !hit && i + rule.text.size() <= b.size(); i++)
                hit = text_at(h, b.size(), i, rule.text, fold_of(rule.exact));
        }
        if (!hit) return false;
        imsg("Body find matched (%s) \n", rule.text.c_str());
        return true;
    }
    // Case-insensitive rules compare the lowered field with the already lowered text, and exact
    // rules compare both as they are.
    std::string_view f = field(rule.hdr, !rule.exact);
    if (rules.trace)
        tmsg("Check if (%.*s) contains (%s) \n", static_cast<int>(f.size()), f.data(), rule.text.c_str());
    return f.find(rule.text) != std::string_view::npos;
}
