// The user's reply address and the address helpers of the sending paths.
#include "quillpad/send/addresses.h"

#include <cstring>
#include <string>
#include <vector>

#include "quillpad/abook/abook.h"
#include "quillpad/account/login.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/send/outgoing.h"

namespace {

// Cuts the text before a second "@", looking for the first one after a
// double-quoted part when there is one ("a@b" <c@d> keeps c@d).
std::string cut_second_at(std::string text) {
    // Only the first quoted pair is looked past. E.g. "x@y" a@b@c finds the first '@' after the
    // quotes and is cut to "x@y" a@b.
    size_t from = 0;
    if (size_t q = text.find('"'); q != std::string::npos) {
        size_t q2 = text.find('"', q + 1);
        if (q2 != std::string::npos) from = q2 + 1;
    }
    size_t first = text.find('@', from);
    if (first == std::string::npos) return text;
    size_t second = text.find('@', first + 1);
    if (second != std::string::npos) text.resize(second);
    return text;
}

// Trims only spaces and tabs, not CR or LF.
std::string trim_blanks(std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
}

}  // namespace

std::string get_reply() {
    const bool fixed = ini_true(I_REPLYTO_FIXED);
    if (!fixed) {
        // The typed value is cut to 1999 characters before cleaning.
        std::string typed = header_clean(std::string(form_find("reply")).substr(0, 1999));
        // A typed address wins and is not stored; the stored default comes next.
        if (!trim_blanks(typed).empty()) return cut_second_at(trim_blanks(typed));
        if (!xu.xdflt_reply.empty()) return cut_second_at(header_clean(xu.xdflt_reply));
    }
    std::string name = user_only_ns(xu.xuser);
    // A login name without '@' gets "@" and the mail domain.
    if (name.find('@') == std::string::npos) name += "@" + get_domain();
    name = cut_second_at(header_clean(name));
    // The computed address becomes the stored default when replyto_fixed is set or no default
    // exists.
    if (fixed || xu.xdflt_reply.empty()) xu.xdflt_reply = name;
    return name;
}

std::string login_at_domain() { return user_only_ns(user_only(xu.xuser)) + "@" + get_domain(); }

std::string addr_only(std::string_view text) { return user_bare_addr(text); }

// E.g. a@b gives <a@b>, while "Ann <a@b>" is returned unchanged.
std::string brkt(std::string_view address) {
    if (address.find('<') != std::string_view::npos) return std::string(address);
    return "<" + std::string(address.substr(0, 997)) + ">";
}

// Entries end at ',' or '>' outside quotes and comments, and the separator is written back after
// each one.
std::string fix_local(std::string_view list, size_t size) {
    std::string out;
    bool quoted = false;
    int comment = 0;
    size_t start = 0;
    const std::string domain = "@" + get_domain();
    auto finish_item = [&](size_t end, char sep) {
        std::string item(list.substr(start, end - start));
        std::string bare = trim_blanks(item);
        if (!bare.empty() && bare.find('@') == std::string::npos) {
            std::string value;
            if (sep != '>' && abook_find(bare, value)) item = value;
            else item = item.substr(0, item.find_last_not_of(" \t") + 1) + domain;
        }
        out += item;
        if (sep) out += sep;
    };
    for (size_t i = 0; i < list.size(); i++) {
        char c = list[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') comment++;
        else if (c == ')' && comment > 0) comment--;
        else if (comment == 0 && (c == ',' || c == '>')) {
            finish_item(i, c);
            start = i + 1;
        }
    }
    if (start < list.size()) finish_item(list.size(), 0);
    // A size of 0 means no limit.
    if (size > 0 && out.size() > size - 1) out.resize(size - 1);
    return out;
}

std::string replyall_tidy(std::string_view list) {
    const std::string me = addr_only(get_reply());
    std::string out;
    // Case is ignored when comparing addresses. The loop stops at the first address that would
    // pass 511, so no address is cut in half.
    std::vector<std::string> taken{me};  // each address once, the user's own not at all
    for (const AddrItem& a : split_addr_list(list)) {
        if (a.addr.find('@') == std::string::npos) continue;
        bool seen = false;
        for (const std::string& t : taken) seen = seen || strcasecmp(a.addr.c_str(), t.c_str()) == 0;
        if (seen) continue;
        taken.push_back(a.addr);
        std::string add = (out.empty() ? "" : ",") + a.addr;
        if (out.size() + add.size() > 511) break;
        out += add;
    }
    return out;
}

std::string addr_list_tidy(std::string_view list) {
    // E.g. a bare alias name comes back as it is. Otherwise entries without "@" are dropped.
    if (list.find('@') == std::string_view::npos) return std::string(list);
    std::string out;
    for (const AddrItem& a : split_addr_list(list)) {
        if (a.addr.find('@') == std::string::npos) continue;
        if (!out.empty()) out += ",";
        out += a.addr;
    }
    return out;
}
