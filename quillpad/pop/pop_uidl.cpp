// Message identity on the POP3 server: UIDL, or Message-ID / Date from the
// headers for servers without UIDL, and deleting one message by identity.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "lib/nhash.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/message/headers.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/template/vars.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits "<number> <identity>" at blanks or tabs.
void split_uidl_line(const std::string& line, int& number, std::string& id) {
    // "  3\tabc x" gives number 3 and identity "abc"; text after the second word is ignored, and a
    // non-numeric number becomes 0 through atoi.
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) i++;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) i++;
    number = atoi(line.substr(start, i - start).c_str());
    while (i < line.size() && is_blank(line[i])) i++;
    start = i;
    while (i < line.size() && !is_blank(line[i])) i++;
    id = line.substr(start, i - start);
}

// Each readln leaves the line in net.reason; the loop ends at the lone "." or when reading fails.
void read_uidl_list() {
    bool trace = log_topic("uidl_reply");
    while (readln()) {
        const std::string& line = net.reason;
        if (line == ".") return;
        if (trace) tmsg("<- %s", line.c_str());
        int n = 0;
        std::string id;
        split_uidl_line(line, n, id);
        // The rest of a huge mailbox is not used, but its lines must still be
        // read up to the closing ".", or they would be taken for later replies.
        if (n > POP_MAX_MSGS) continue;
        // Number 0 or below, including an unparsable number, has no slot and is skipped.
        if (n < 1) continue;
        if (id.empty()) {
            // The number still gets an identity; a second bad line then counts as a duplicate of
            // the first one.
            pops.map_uidl.assign(static_cast<size_t>(n), "Bad UIDL line");
            tmsg(lang_get("E8: Bad uidl line in message %d\n"), n);
            continue;
        }
        // A false return means a lower number already holds this identity; lowest names that
        // number in the message.
        if (!pops.map_uidl.assign(static_cast<size_t>(n), id))
            tmsg(lang_get("Faulty POP: Duplicate uidl msgs %d,%d,%s"), pops.map_uidl.lowest(id), n, id.c_str());
    }
}

}  // namespace

int get_uidl() {
    // stat and uidl run once per connection: pop_close clears nstat_done, so the next connection
    // fills the table again.
    if (pops.nstat_done) return pops.nstat;
    pops.map_uidl.clear();
    pops.nstat_done = true;
    pops.nstat = 0;

    tcp_printf(net.sk, "stat\r\n");
    int count = 0;
    // The count is read after the four characters "+OK ", so "+OK 12 3400" gives 12; a refused
    // stat leaves the count at 0.
    if (readok()) count = net.reason.size() > 4 ? atoi(net.reason.c_str() + 4) : 0;
    if (log_topic("stat_reply")) tmsg("<- %s", net.reason.c_str());
    if (count < 0) count = 0;

    if (count > 0) {
        tcp_printf(net.sk, "uidl\r\n");
        if (readok()) {
            read_uidl_list();
        } else if (net.reason.empty()) {
            count = 0;  // no answer at all
        } else {
            var_set("nouidl", "WARNING: you should use a pop server that supports UIDL");
            // A uidl refusal that carries text falls back to header identities; if get_mid fails,
            // the mailbox counts as empty.
            if (!get_mid(count)) count = 0;
        }
    }
    pops.nstat = count;
    return count;
}

int get_mid(int count) {
    if (count > POP_MAX_MSGS) count = POP_MAX_MSGS;
    bool trace = log_topic("top_reply");
    for (int n = 1; n <= count; n++) {
        tcp_printf(net.sk, "top %d 0\r\n", n);
        bool ok = readok();
        if (trace) tmsg("<- %s", net.reason.c_str());
        if (net.reason.empty()) {
            imsg("get_mid: top %d failed", n);
            return 0;
        }
        // A refused "top" keeps the identities gathered so far and still reports success.
        if (!ok) return 1;  // the remaining numbers stay without identity
        std::string msgid, date;
        bool first = true;
        while (readln()) {
            const std::string& line = net.reason;
            if (line == ".") break;
            // Only the first line after the reply is checked for "-ERR".
            if (first && line.compare(0, 4, "-ERR") == 0) {
                imsg("get_mid: top %d failed", n);
                return 0;
            }
            first = false;
            std::string v;
            if (head_get("message-id:", v, line)) msgid = v;
            else if (head_get("date:", v, line)) date = v;
        }
        // The Message-ID is used when there is one; otherwise the Date with all whitespace
        // removed, so "a b\tc" becomes "abc". If both are missing, the identity is empty before
        // makenice.
        std::string id = msgid;
        if (id.empty()) {
            imsg("Message had no msgid or uidl, you should upgrade your pop server\n");
            for (char c : date)
                if (!isspace(static_cast<unsigned char>(c))) id += c;
        }
        makenice(id);
        pops.map_uidl.assign(static_cast<size_t>(n), id);
    }
    return 1;
}

int find_uidl(std::string_view uidl) {
    // During a fetch only numbers up to nxov are searched; otherwise the search covers up to
    // POP_MAX_MSGS. A missing identity gives -1, which passes the bound check.
    int last = pops.nxov > 0 ? pops.nxov : POP_MAX_MSGS;
    if (last > POP_MAX_MSGS) last = POP_MAX_MSGS;
    int n = uidl.empty() ? -1 : pops.map_uidl.lowest(uidl);
    return n <= last ? n : -1;
}

bool UidlMap::assign(size_t n, std::string id) {
    if (n >= slots_.size()) slots_.resize(n + 1);
    // try_emplace keeps the number that first stored this identity; a second number with the same
    // identity is a duplicate, not a replacement.
    auto [it, fresh] = first_.try_emplace(id, static_cast<int>(n));
    size_t other = static_cast<size_t>(it->second);
    bool dup = !fresh && other != n;
    if (dup) {
        if (shared_.size() < slots_.size()) shared_.resize(slots_.size());
        shared_[n] = true;
        shared_[other] = true;
        // If number 7 is assigned before number 3 with the same identity, first_ moves to 3, so
        // lowest still returns the lower number.
        if (other > n) it->second = static_cast<int>(n);  // numbers out of order
    }
    // A number that is assigned again keeps its old identity in first_, and that entry can then
    // point at a slot holding other text; lowest checks for this.
    slots_[n] = std::move(id);
    return !dup;
}

int UidlMap::lowest(std::string_view id) const {
    auto it = first_.find(std::string(id));
    if (it == first_.end()) return -1;
    size_t k = static_cast<size_t>(it->second);
    // The fast answer counts only when the slot still holds this identity; otherwise a linear scan
    // from 1 finds the lowest current holder.
    if (k < slots_.size() && slots_[k] == id) return it->second;
    // The number was given another identity later: look the slow way.
    for (size_t i = 1; i < slots_.size(); i++)
        if (slots_[i] == id) return static_cast<int>(i);
    return -1;
}

void UidlMap::clear() {
    slots_.clear();
    first_.clear();
    shared_.clear();
}

// The session always opens for entry 0, whatever xpop_cur is. DELE only marks the message, and
// POP3 servers remove marked messages when the session ends with QUIT.
int r_delpop(bool remote, std::string_view uidl) {
    if (!remote) return 0;
    if (xu.xuser.empty()) {
        f_error("%s", lang_get("Username or password failed\n"));
        return 0;
    }
    if (!pop_open(0)) return 0;
    get_uidl();
    std::string id(uidl);
    int n = find_uidl(id);
    if (n < 0) {
        f_error(lang_get("Message not found on pop server (%s) maybe it has been deleted"), id.c_str());
        return 0;
    }
    imsg("Deleting message %d %s\n", n, id.c_str());
    tcp_printf(net.sk, "dele %d\r\n", n);
    if (!readok()) {
        f_error(lang_get("Unable to delete item (%s)"), net.reason.c_str());
        return 0;
    }
    return 1;
}
