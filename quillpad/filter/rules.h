// Mail rules: each message the fetch stores in the inbox is matched against
// the user's rules in order (a header, or the body, contains a text) and the
// first matching Move or Delete ends the run; Copy and Forward let later
// rules run too. What was done is told to the user through the rule log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillpad/account/userdata.h"
#include "quillpad/folder/index.h"

inline constexpr size_t RULE_LOG_MAX = 9999;    // characters of the rule log
inline constexpr size_t RULE_TEXT_MAX = 511;    // characters compared of a field and of a rule's text
inline constexpr size_t RULE_OPTION_MAX = 90;   // characters of an option value or text
inline constexpr int RULE_NEW_ROWS = 4;         // empty rows the rules form offers

// Rule headers (untranslated, as stored) and actions, by position.
enum RuleHeader : int { RH_NONE, RH_FROM, RH_SUBJECT, RH_TO, RH_BODY, RH_SENDER, RH_CC, RH_COUNT };
enum RuleAction : int { RA_NONE, RA_MOVE, RA_COPY, RA_FORWARD, RA_DELETE, RA_COUNT };
inline constexpr const char* rule_header_names[RH_COUNT] = {"(No Rule)", "From", "Subject", "To",
                                                           "Body",      "Sender", "CC"};
inline constexpr const char* rule_action_names[RA_COUNT] = {"(No action)", "Move", "Copy", "Forward", "Delete"};

struct PreparedRule;
struct BodyGroup;
struct RulesState {
    std::array<std::string, RH_COUNT> rhdr;  // header names in the user's language
    std::array<std::string, RA_COUNT> ract;  // action names in the user's language
    std::string rule_str;                    // the rule log of this request
    std::string rule_html;                   // the same, encoded for the page
    std::vector<PreparedRule> prepared;      // the user's rules ready for matching
    std::vector<BodyGroup> body_groups;      // their body rules, by case mode
    bool prepared_valid = false;
    bool trace = false;                      // "rules" in the "log" setting
};
extern RulesState rules;

// Header of a stored rule (exact name), or RH_NONE.
RuleHeader rule_header(std::string_view name);
// Action of a stored rule (its translated name), or RA_NONE.
RuleAction rule_action(std::string_view name);
// Index record slot a header rule is matched against; -1 for none and Body.
int rule_slot(RuleHeader h);

// A rule made ready for matching once per request: header and action
// looked up, the text lowered unless the case matters.
struct PreparedRule {
    RuleHeader hdr = RH_NONE;
    RuleAction act = RA_NONE;
    bool exact = false;
    std::string text;  // at most RULE_TEXT_MAX characters
    int index = -1;    // position among the user's prepared rules; -1 alone
};
inline constexpr size_t RULE_SHIFT_SLOTS = 4096;

// The body rules of one case mode searched together in a single pass over
// the body: a window as long as the shortest text moves by the shift of
// its last two bytes (hashed), and where that is zero the texts whose
// pair hashes there are compared in full.
struct BodyGroup {
    bool exact = false;
    size_t window = 0;                  // the shortest text's length (at least 2)
    std::vector<uint16_t> shift;        // RULE_SHIFT_SLOTS entries
    std::vector<int> head;              // per slot: first candidate rule, or -1
    std::vector<int> next;              // per rule (by index): next candidate, or -1
    std::vector<int> members;           // rule indexes
    std::vector<int> singles;           // one-byte texts, found by a plain scan
};
PreparedRule rule_prepare(const UserRule& rule);
// The user's rules prepared; made again after rules_changed().
const std::vector<PreparedRule>& rules_prepared();
// The rule table was replaced (the rules form, tests).
void rules_changed();

// Decides which rules match one message. Header fields are compared as
// decoded text; the body is read once, and only when a body rule is reached.
class RuleMatcher {
public:
    // The message is file `id` of `folder`, read only when a body rule
    // needs it.
    RuleMatcher(const IdxRec& rec, int folder, int id);
    bool matches(const PreparedRule& rule);
    bool matches(const UserRule& rule) { return matches(rule_prepare(rule)); }

private:
    std::string_view field(RuleHeader h, bool lower);
    std::string_view body();
    const IdxRec& rec_;
    int folder_, id_;
    std::array<std::string, RH_COUNT> fields_, lfields_;
    std::array<bool, RH_COUNT> have_{}, lhave_{};
    std::string file_;
    size_t body_at_ = 0;
    bool body_read_ = false, body_ok_ = false;
    std::vector<char> body_found_;  // per prepared rule, after the one pass
};

// ASCII lower case in place.
void rule_lower_in_place(std::string& text);

// Applies the rules to record n of the inbox (the fetch has just stored it).
// 1 when the rules ran to the end or a Move succeeded; 0 when an action failed.
int do_rules(int n);
// Adds a line to the rule log (and the site log with "rules" in "log").
void rule_err(const std::string& line);
// Sets "rule_log" for the page when the log is not empty.
void rule_set();

// Rules form: takes the rows the preferences page sent ("r_hdr<n>",
// "r_contains<n>", "r_action<n>", "r_folder<n>", "r_addr<n>", "r_case<n>").
// A form without the rules section leaves the rules as they are. 1 when the
// rules were replaced.
int rules_from_form();

// The start of a request calls rules_set_names (handlers.h) with the
// translated names; it also puts the fetch's rule hook in place.
// Forget everything (tests).
void rules_reset();
