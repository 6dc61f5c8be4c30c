// Mail rules: each message the fetch stores in the inbox is matched against
// the user's rules in order (a header, or the body, contains a text) and the
// first matching Move or Delete ends the run; Copy and Forward let later
// rules run too. What was done is told to the user through the rule log.
#pragma once

#include <array>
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

struct RulesState {
    std::array<std::string, RH_COUNT> rhdr;  // header names in the user's language
    std::array<std::string, RA_COUNT> ract;  // action names in the user's language
    std::string rule_str;                    // the rule log of this request
};
extern RulesState rules;

// Header of a stored rule (exact name), or RH_NONE.
RuleHeader rule_header(std::string_view name);
// Action of a stored rule (its translated name), or RA_NONE.
RuleAction rule_action(std::string_view name);
// Index record slot a header rule is matched against; -1 for none and Body.
int rule_slot(RuleHeader h);

// Decides which rules match one message. Header fields are compared as
// decoded text; the body is read once, and only when a body rule is reached.
class RuleMatcher {
public:
    // `body_path`: the cached message file.
    RuleMatcher(const IdxRec& rec, std::string body_path);
    bool matches(const UserRule& rule);

private:
    const std::string& field(int slot, bool lower);
    const std::string& body(bool lower);
    const IdxRec& rec_;
    std::string path_;
    std::array<std::string, nhead> fields_, lfields_;
    std::array<bool, nhead> have_{}, lhave_{};
    std::string body_, lbody_;
    bool body_read_ = false, lbody_made_ = false, body_ok_ = false;
};

// True when `text` occurs in `hay`; both are compared as given.
bool rule_contains(std::string_view hay, std::string_view text);
// ASCII lower case, at most RULE_TEXT_MAX characters.
std::string rule_lower(std::string_view text);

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
