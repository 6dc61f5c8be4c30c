// Matching one message against rules: header fields decoded from their
// encoded-word form, the body read from the cached file at most once however
// many body rules there are, and lower-cased copies made only when a
// case-insensitive rule asks for them.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/filter/rules.h"
#include "quillpad/message/rfc2047.h"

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

bool rule_contains(std::string_view hay, std::string_view text) { return hay.find(text) != std::string_view::npos; }

std::string rule_lower(std::string_view text) {
    std::string out(text.substr(0, RULE_TEXT_MAX));
    for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

RuleMatcher::RuleMatcher(const IdxRec& rec, std::string body_path) : rec_(rec), path_(std::move(body_path)) {}

const std::string& RuleMatcher::field(int slot, bool lower) {
    auto s = static_cast<size_t>(slot);
    if (!have_[s]) {
        std::string_view raw = rec_.get(slot);
        fields_[s] = raw.find("=?") == std::string_view::npos ? std::string(raw) : rfc1522s(raw);
        if (fields_[s].size() > RULE_TEXT_MAX) fields_[s].resize(RULE_TEXT_MAX);
        have_[s] = true;
    }
    if (!lower) return fields_[s];
    if (!lhave_[s]) {
        lfields_[s] = rule_lower(fields_[s]);
        lhave_[s] = true;
    }
    return lfields_[s];
}

// The body: what follows the header block of the cached file. Line ends
// become LF so that no rule text (which holds no line break) is split by them.
const std::string& RuleMatcher::body(bool lower) {
    if (!body_read_) {
        body_read_ = true;
        FILE* f = fopen(path_.c_str(), "rb");
        if (!f) {
            imsg("Failed to open %s %s\n", path_.c_str(), strerror(errno));
        } else {
            std::string text;
            char buf[65536];
            size_t got;
            while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
            fclose(f);
            size_t start = 0;
            for (size_t pos = 0; pos < text.size();) {
                size_t eol = text.find('\n', pos);
                std::string_view line(text.data() + pos, (eol == std::string::npos ? text.size() : eol) - pos);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                pos = eol == std::string::npos ? text.size() : eol + 1;
                if (line.empty()) {
                    start = pos;
                    break;
                }
                start = pos;
            }
            body_.reserve(text.size() - start);
            for (size_t i = start; i < text.size(); i++)
                if (text[i] != '\r') body_ += text[i];
            body_ok_ = true;
        }
    }
    if (!lower) return body_;
    if (!lbody_made_) {
        lbody_ = body_;
        for (char& c : lbody_) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        lbody_made_ = true;
    }
    return lbody_;
}

bool RuleMatcher::matches(const UserRule& rule) {
    RuleHeader h = rule_header(rule.header);
    if (h == RH_NONE) return false;
    const bool exact = rule.ncase != 0;
    std::string text = exact ? rule.contains.substr(0, RULE_TEXT_MAX) : rule_lower(rule.contains);
    // An empty text would match every message: a half-filled Delete rule
    // must not empty the inbox.
    if (text.empty()) return false;
    if (h == RH_BODY) {
        const std::string& b = body(!exact);
        if (!body_ok_ || !rule_contains(b, text)) return false;
        imsg("Body find matched (%s) \n", text.c_str());
        return true;
    }
    const std::string& f = field(rule_slot(h), !exact);
    if (log_topic("rules")) tmsg("Check if (%s) contains (%s) \n", f.c_str(), text.c_str());
    return rule_contains(f, text);
}
