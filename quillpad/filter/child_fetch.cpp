// What the fetch asks of supervision: mail between a child and its parent
// always passes, the sender lists are matched as wildcard patterns against
// the sender's bare addresses, and a supervised account's other mail is held
// and forwarded to the parent with the marks that let the parent accept or
// reject it.
#include <cctype>
#include <string>

#include "lib/wild.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/log.h"
#include "quillpad/filter/child.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/line_source.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/send/forward.h"

namespace {

// Bare address of the text, cut to CHILD_ADDR_MAX characters and lowercased; empty when
// user_bare_addr finds none.
std::string bare_lower(std::string_view text) {
    std::string a = user_bare_addr(text).substr(0, CHILD_ADDR_MAX);
    for (char& c : a) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return a;
}

// When the entry yields no bare address, the raw entry, lowercased and cut to CHILD_ADDR_MAX, is
// the pattern. An empty entry never matches.
bool pattern_matches(const std::string& entry, const std::string& addr) {
    std::string pat = bare_lower(entry);
    if (pat.empty()) {
        pat = entry.substr(0, CHILD_ADDR_MAX);
        for (char& c : pat) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return !pat.empty() && match_wild(pat, addr);
}

}  // namespace

// From decides whenever it holds an address; To is compared with the parent only when From has
// none. Both comparisons ignore case.
int isparent(const IdxRec& rec) {
    if (xu.parent.empty()) return 0;
    std::string parent = bare_lower(xu.parent);
    if (parent.empty()) return 0;
    std::string from = bare_lower(rec.get(H_FROM));
    if (!from.empty()) return from == parent ? 1 : 0;
    return bare_lower(rec.get(H_TO)) == parent ? 1 : 0;
}

// Sender, From and Reply-To are tried in turn. A match of any entry against any of them returns 1.
// Any list value other than FETCH_LIST_REJECT selects the accept list.
int sender_match(int which_list, const IdxRec& rec) {
    const std::list<std::string>& list = which_list == FETCH_LIST_REJECT ? xu.reject_from : xu.accept_from;
    for (int slot : {H_SENDER, H_FROM, H_REPLY_TO}) {
        std::string addr = bare_lower(rec.get(slot));
        if (addr.empty()) continue;
        for (const std::string& entry : list)
            if (pattern_matches(entry, addr)) return 1;
    }
    return 0;
}

// Marks the record with the fwd_to_parent flag and the held bit in its stored flags, then adds it
// to the index. Returns 1 when fld_addxov returns a non-negative result.
int send_to_parent(IdxRec& rec) {
    rec.flag_add("fwd_to_parent,");
    std::string q(rec.get(H_QXFLAGS));
    set_nwflag(q, CHILD_HELD_BIT);
    rec.set(H_QXFLAGS, q);
    return fld_addxov(rec) >= 0 ? 1 : 0;
}

// n is the record's position in folder 0, whose stored message is forwarded. resent_from carries
// the child's login and flags carry the held bit; the parent's held_message reads the child from
// Resent-From.
int do_parent_fwd(int n) {
    std::string parent = user_bare_addr(xu.parent);
    if (parent.empty()) {
        imsg("do_parent_fwd: no valid parent address (%s)", xu.parent.c_str());
        return 0;
    }
    IdxRec* rec = fld_getrec(n);
    if (!rec) return 0;
    FileLines msg;
    std::string path = fld_msg_path(0, fld_get_id(n));
    if (!msg.open(path)) {
        imsg("do_parent_fwd: cannot open %s", path.c_str());
        return 0;
    }
    imsg("Forwarding message to parent %s", parent.c_str());
    ForwardArgs a;
    a.to = parent;
    a.from = parent_address();
    a.resent_from = xu.xuser;
    a.flags = std::to_string(CHILD_HELD_BIT);
    return forward_msg(msg, a);
}

// These hooks must be installed before a fetch can hold or pass mail for a child.
void child_hooks_install() {
    fetch_hooks.isparent = isparent;
    fetch_hooks.sender_match = sender_match;
    fetch_hooks.send_to_parent = send_to_parent;
    fetch_hooks.do_parent_fwd = do_parent_fwd;
}
