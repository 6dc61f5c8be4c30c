// Running the rules on a fetched message and the four actions. The fetch
// walks the inbox by position while rules run, so a message leaving the
// inbox is only marked deleted here; the fetch drops marked records after
// its loop. Its file goes at once, so the disk use stays right.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/filter/child.h"
#include "quillpad/filter/rules.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/forward.h"
#include "quillpad/send/outgoing.h"
#include "quillpad/template/vars.h"

RulesState rules;

namespace {

std::string fmt(const char* text, const std::string& a, const std::string& b, const std::string& c,
                const std::string& d = {}) {
    char buf[2400];
    snprintf(buf, sizeof buf, lang_get(text), a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return buf;
}

// Subject and sender of a record as the log shows them.
struct Who {
    std::string subject, from;
};
Who who(const IdxRec& r) { return {rfc1522s(r.get(H_SUBJECT)).substr(0, 200), rfc1522s(r.get(H_FROM)).substr(0, 200)}; }

// Takes the message out of the inbox: the record is marked for the fetch to
// drop, the file removed, and the server copy deleted when it was kept there.
void leave_inbox(int n, int id, bool from_server) {
    if (from_server) fetch_server_delete(n);
    myremove(fld_msg_path(0, id));
    fld_delrec(n);
    g.ui_changed = true;
}

int copy_to(int n, const UserRule& rule, const char* log_text) {
    Who w = who(*fld_getrec(n));
    rule_err(fmt(log_text, w.subject, w.from, rule.folder, rule.contains));
    int dst = fld_find(rule.folder);
    if (dst < 0) {
        rule_err(fmt("copy: Could not find folder (%s)\n", rule.folder, {}, {}));
        return -1;
    }
    if (dst == 0) return 0;  // already there
    return fld_item_copy(0, fld_get_id(n), dst) ? 0 : -1;
}

// The user's own reply address: what forwards made by rules are sent as.
std::string rule_sender() {
    if (!xu.xdflt_reply.empty()) return header_clean(xu.xdflt_reply);
    return get_reply();
}

int forward_to(int n, const UserRule& rule) {
    Who w = who(*fld_getrec(n));
    // A message this user forwarded already (it came back, say to an
    // address that leads here) is not sent again: no mail loop.
    std::string own = user_bare_addr(rule_sender());
    std::string resent = user_bare_addr(fld_getrec(n)->get(H_RESENT_FROM));
    if (!own.empty() && strcasecmp(own.c_str(), resent.c_str()) == 0) {
        rule_err(fmt("Not forwarding (%s %s) again: it was forwarded by you\n", w.subject, w.from, {}));
        return 1;
    }
    rule_err(fmt("Forwarding (%s %s) to (%s) matched (%s)\n", w.subject, w.from, rule.address, rule.contains));
    int id = fld_get_id(n);
    std::string path = fld_msg_path(0, id);
    FileLines msg;
    if (!msg.open(path)) {
        imsg("Failed to open %s\n", path.c_str());
        return 0;
    }
    imsg("Forwarding message\n");
    ForwardArgs a;
    a.to = rule.address;
    a.from = rule_sender();
    a.resent_from = a.from;
    int ok = forward_msg(msg, a);
    imsg("Done\n");
    return ok;
}

int delete_it(int n, const UserRule& rule) {
    Who w = who(*fld_getrec(n));
    rule_err(fmt("Deleted (%s %s) matched (%s)\n", w.subject, w.from, rule.contains, {}));
    int id = fld_get_id(n);
    bool trash = !no_trash() && xu.xwaste > 0 && xu.xwaste < MAX_FLD &&
                 !xu.xfld_name[static_cast<size_t>(xu.xwaste)].empty();
    bool kept = !trash || fld_item_copy(0, id, xu.xwaste);
    leave_inbox(n, id, kept);
    return 1;
}

int rules_hook(int n) { return do_rules(n); }

// What an action reports as an error goes to the rule log instead: one
// failed rule must not turn the page of the request that fetched the mail
// into an error page.
class ErrorsToRuleLog {
public:
    ErrorsToRuleLog() : saved_(qlog.etext) {}
    ~ErrorsToRuleLog() {
        if (qlog.etext.size() > saved_.size() && qlog.etext.compare(0, saved_.size(), saved_) == 0) {
            std::string extra = qlog.etext.substr(saved_.size());
            for (size_t at; !g.gbr.empty() && (at = extra.find(g.gbr)) != std::string::npos;)
                extra.replace(at, g.gbr.size(), "\n");
            rule_err(extra);
        }
        qlog.etext = saved_;
    }
    ErrorsToRuleLog(const ErrorsToRuleLog&) = delete;
    ErrorsToRuleLog& operator=(const ErrorsToRuleLog&) = delete;

private:
    std::string saved_;
};

}  // namespace

int do_rules(int n) {
    const std::vector<PreparedRule>& list = rules_prepared();
    if (list.empty()) return 1;
    IdxRec* rec = fld_getrec(n);
    if (!rec) return 1;
    const int id = fld_get_id(n);
    RuleMatcher m(*rec, 0, id);
    for (size_t k = 0; k < list.size(); k++) {
        if (!m.matches(list[k])) continue;
        const UserRule& rule = xu.rules[k];
        ErrorsToRuleLog errors;
        switch (list[k].act) {
            case RA_MOVE: {
                int r = copy_to(n, rule, "Moving (%s %s) to (%s) matched (%s)\n");
                if (r < 0) return 0;
                if (fld_find(rule.folder) != 0) leave_inbox(n, id, true);
                return 1;
            }
            case RA_COPY:
                if (copy_to(n, rule, "Copying (%s %s) to (%s) matched (%s)\n") < 0) return 0;
                break;
            case RA_FORWARD:
                if (!forward_to(n, rule)) return 0;
                break;
            case RA_DELETE:
                return delete_it(n, rule);
            default:
                break;
        }
    }
    return 1;
}

void rule_err(const std::string& line) {
    if (log_topic("rules")) tmsg("Rules: %s", line.c_str());
    if (rules.rule_str.size() >= RULE_LOG_MAX) return;
    std::string part = line.substr(0, RULE_LOG_MAX - rules.rule_str.size());
    rules.rule_str += part;
    // Subjects and senders come from the mail: encoded for the page, a
    // line at a time.
    rules.rule_html += value_encode(part);
    rule_set();
}

void rule_set() {
    if (rules.rule_html.empty()) return;
    std::string_view text = rules.rule_html;
    if (text.back() == '\n') text.remove_suffix(1);
    var_set("rule_log", std::string(text));
}

void rules_set_names(const char* const* actions, const char* const* headers) {
    for (int a = 0; a < RA_COUNT; a++) rules.ract[static_cast<size_t>(a)] = actions[a] ? actions[a] : "";
    for (int h = 0; h < RH_COUNT; h++) rules.rhdr[static_cast<size_t>(h)] = headers[h] ? headers[h] : "";
    fetch_hooks.do_rules = rules_hook;
    child_hooks_install();
}

void rules_reset() {
    rules = RulesState{};
    if (fetch_hooks.do_rules == rules_hook) fetch_hooks.do_rules = nullptr;
}
