// Listing the server: its identities against the inbox index, "top n 0" only
// for the messages the index does not hold yet and a record for each, then
// the download and the index write.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/index_sort.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/fetch_internal.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/state.h"

namespace {

int stream_max() {
    int v = atoi(wm_ini_get(I_STREAM_MAX));
    return v >= 1 && v <= 100 ? v : 1;
}

std::string fmt(const char* text, int n) {
    char buf[600];
    snprintf(buf, sizeof buf, lang_get(text), n);
    return buf;
}

// Reads one "top" answer into rec. 1: a header block was read; 0: the
// server refused this message; -1: the session failed.
int read_top(int n, IdxRec& rec) {
    std::string reply;
    if (!wire_reply(reply)) {
        imsg("pop_read failed");
        return -1;
    }
    if (!isok(reply)) {
        imsg("pop_read: top %d returned %s", n, reply.c_str());
        return 0;
    }
    bool trace = log_topic("top_reply");
    bool first = true, in_head = true;
    int last = -1;
    WirePiece p;
    for (;;) {
        if (!wire_piece(p)) {
            imsg("pop_read failed");
            return -1;
        }
        if (p.starts_line && p.ends_line && p.text == ".") return 1;
        if (!p.starts_line) continue;  // the rest of an over-long header line
        std::string_view line = p.text;
        if (!line.empty() && line[0] == '.') line.remove_prefix(1);
        if (first && line.substr(0, 4) == "-ERR") {
            imsg("pop_read failed");
            return -1;
        }
        first = false;
        if (trace) tmsg("<- %s", p.text.c_str());
        if (!in_head) continue;
        if (line.empty()) {
            in_head = false;
            continue;
        }
        rec_header_line(rec, line, &last);
    }
}

// Fills the fields that the fetch sets itself.
void fill_record(IdxRec& rec, int n, int entry) {
    std::string flags = "new,unseen,rkeep,";
    const char* read_flag = wm_ini_get(I_READ_FLAG);
    if (ini_true(I_READ_STATUS) && *read_flag && rec.get(H_STATUS).find(read_flag) != std::string_view::npos)
        flags = "read," + flags;
    std::string ctype(rec.get(H_CONTENT_TYPE));
    for (char& c : ctype) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ctype.find("multipart/mixed") != std::string::npos) flags = "file," + flags;
    rec.set(H_FLAGS, flags);
    const std::string& uidl = pops.map_uidl[static_cast<size_t>(n)];
    rec.set(H_X_UIDL, uidl.empty() ? std::string("NO_UIDL_UPGRADE_POP_SERVER") : fetch_clean(uidl));
    if (rec.get(H_SUBJECT).empty()) rec.set(H_SUBJECT, lang_get("(no subject)"));
    if (rec.get(H_MESSAGE_ID).empty()) rec.set(H_MESSAGE_ID, rec.get(H_X_UIDL));
    rec.set(H_POPHOST, get_host(entry));
    rec.set(H_POPUSER, xu.xpop_user[static_cast<size_t>(entry)]);
    rec.set(H_POP_PORT, pop_sport(entry));
    rec.set(H_REMOTE, xu.xpop_del[static_cast<size_t>(entry)] ? "0" : "1");
    rec.unset(H_ID);
}

enum Decision { ADD, REJECT, TO_PARENT };

Decision decide(const IdxRec& rec) {
    const FetchHooks& h = fetch_hooks;
    if (h.isparent && h.isparent(rec)) return ADD;
    if (h.sender_match && !xu.reject_from.empty() && h.sender_match(FETCH_LIST_REJECT, rec)) return REJECT;
    if (h.sender_match && !xu.accept_from.empty() && h.sender_match(FETCH_LIST_ACCEPT, rec)) return ADD;
    if (!xu.parent.empty() && h.send_to_parent) return TO_PARENT;
    if (h.sender_match && !xu.accept_from.empty()) return REJECT;
    return ADD;
}

void add_sender(const IdxRec& rec) {
    std::string from(rec.get(H_FROM));
    if (from.empty()) return;
    if (xu.xautoadd) user_addfrom(1, from);
    if (xu.xautoadda) user_addfroma(from);
}

// Reads and drops the answers of "top" commands already sent.
bool drain(const std::vector<int>& todo, size_t from, size_t sent) {
    for (size_t k = from; k < sent; k++) {
        IdxRec dummy;
        if (read_top(todo[k], dummy) < 0) return false;
    }
    return true;
}

// What the inbox holds of the server's messages, by server number: nothing,
// a copy, or a copy whose message was deleted on the server ("xdel,") in a
// session that never reached "quit", so the server still has it.
enum Cached : char { NOT_CACHED = 0, CACHED, CACHED_DELETED };

// Server numbers whose message the inbox already holds, found by identity
// in one pass over each: the records of this account by `x-uidl`, then the
// server's list. A record found is marked as still on the server, as a
// listed duplicate would be. Identities the server gives twice, or not at
// all, are not decided here: those messages are listed by their headers.
std::vector<char> find_cached(int count, int entry) {
    std::vector<char> cached(static_cast<size_t>(count) + 1, NOT_CACHED);
    const std::string host = get_host(entry);
    const std::string& user = xu.xpop_user[static_cast<size_t>(entry)];
    std::unordered_map<std::string_view, bool> held;  // identity -> deleted on the server
    held.reserve(fldst.mainidx.recs.size());
    for (const IdxRec& r : fldst.mainidx.recs) {
        std::string_view id = r.get(H_X_UIDL);
        if (id.empty() || r.peek(H_POPUSER) != user || r.peek(H_POPHOST) != host) continue;
        held[id] = held[id] || r.has_flag("xdel,");
    }
    if (held.empty()) return cached;
    for (int n = 1; n <= count; n++) {
        const std::string& id = pops.map_uidl[static_cast<size_t>(n)];
        if (id.empty() || id == "Bad UIDL line" || pops.map_uidl.shared(static_cast<size_t>(n))) continue;
        auto it = held.find(id);
        if (it == held.end()) continue;
        cached[static_cast<size_t>(n)] = it->second ? CACHED_DELETED : CACHED;
        fetchst.kept.insert(id);
    }
    return cached;
}

// Deletes again the messages whose deletion the server never made final:
// left there, they would come back as new mail once the copy is filed away.
void delete_again(const std::vector<char>& cached, int entry) {
    if (!xu.xpop_del[static_cast<size_t>(entry)]) return;
    for (size_t n = 1; n < cached.size(); n++) {
        if (cached[n] != CACHED_DELETED) continue;
        imsg("Deleting message %d again: still on the server", static_cast<int>(n));
        tcp_printf(net.sk, "dele %d\r\n", static_cast<int>(n));
        if (readok()) fetchst.deleted_on_server = true;
        else imsg("dele %d failed: %s", static_cast<int>(n), net.reason.c_str());
    }
}

// Puts the index in the user's order when it is not, then writes it.
bool sort_and_write(bool changed) {
    if (!xu.sort_on.empty() && !idx_sorted(fldst.mainidx, xu.sort_on)) {
        idx_sort(fldst.mainidx, xu.sort_on);
        changed = true;
    }
    return !changed || fld_write(0);
}

}  // namespace

void kill_it(const IdxRec& rec, int n) {
    tcp_printf(net.sk, "dele %d\r\n", n);
    if (readok()) {
        xu.rejected++;
        fetchst.gnrej++;
        imsg("rejected = %d, %d", xu.rejected, fetchst.gnrej);
        g.ui_changed = true;
    } else {
        imsg("dele %d failed: %s", n, net.reason.c_str());
    }
    (void)rec;
}

int pop_read() {
    fetch_hooks_install();
    if (ini_true(I_PCGI)) return 1;
    int smax = stream_max();
    fetchst.listed.clear();
    fetchst.kept.clear();
    fetchst.deleted_on_server = false;
    fetchst.broken = false;
    pops.nxov = 0;
    int count = get_uidl();
    if (!fld_readxov(0)) {
        imsg("pop_read failed");
        return 0;
    }
    int entry = fetch_entry();
    long maxmsgs = xu.xmax_download_msgs;
    bool last_first = ini_true(I_LAST_FIRST);
    int last = count < POP_MAX_MSGS ? count : POP_MAX_MSGS;

    // Only the messages not cached yet are asked for, in server order: a
    // check stopped by the download limit goes on where it stopped.
    std::vector<char> cached = find_cached(last, entry);
    delete_again(cached, entry);
    std::vector<int> todo;
    for (int n = 1; n <= last; n++)
        if (!cached[static_cast<size_t>(n)]) todo.push_back(n);

    int added = 0;
    size_t sent = 0;  // "top" commands out: todo[0, sent)
    bool stopped = false;
    for (size_t k = 0; k < todo.size(); k++) {
        int n = todo[k];
        // One header more than the download takes: the listing shows that
        // more is waiting, the download (I7) keeps to the maximum.
        if (!last_first && maxmsgs > 0 && added > maxmsgs) {
            fetch_info(fmt("I5: Got %d, too many msgs, leaving rest on POP server", added));
            if (!drain(todo, k, sent)) return 0;
            stopped = true;
            break;
        }
        if (sent <= k) {
            // Several "top" commands ahead, answers read in order.
            std::string batch;
            for (int b = 0; b < smax && sent < todo.size(); b++)
                batch += "top " + std::to_string(todo[sent++]) + " 0\r\n";
            tcp_write(net.sk, batch.data(), batch.size());
        }
        IdxRec rec;
        int r = read_top(n, rec);
        if (r < 0) {
            if (net.pop_expired) fetch_info(lang_get(FETCH_SLOW_TEXT));
            pops.nxov = 0;
            return 0;  // records already appended stay "new," for the next listing
        }
        if (r == 0) continue;
        fill_record(rec, n, entry);
        Decision d = decide(rec);
        if (d == REJECT) {
            kill_it(rec, n);
            fetchst.deleted_on_server = true;
            continue;
        }
        int id = -1;
        if (d == TO_PARENT) {
            if (fetch_hooks.send_to_parent(rec)) {
                IdxRec* lastrec = fld_getrec(fldst.mainidx.num() - 1);
                if (lastrec) id = fld_get_id(fldst.mainidx.num() - 1);
            }
        } else {
            id = fld_addxov(rec);
        }
        if (id < 0) continue;
        added++;
        fetchst.listed[id] = n;
        add_sender(rec);
    }
    if (!stopped && count > POP_MAX_MSGS)
        fetch_info(fmt("I6: Got %d, too many headers, leaving rest on POP server", added));
    // Every identity was compared: the download finds any of them.
    pops.nxov = last;

    bool changed = added > 0;
    if (added || last) changed = fetch_new() || changed;
    int (*stale)() = fetch_hooks.empty_new ? fetch_hooks.empty_new : fetch_drop_stale;
    if (stale()) changed = true;
    // New are the listed messages the inbox keeps: a header listed past the
    // download limit was dropped again and comes with the next check.
    int kept = 0;
    for (int i = 0; i < fldst.mainidx.num(); i++)
        if (fetchst.listed.count(fld_get_id(i))) kept++;
    fetchst.gnnew += kept;
    if (kept) {
        xu.gnnew_sl += kept;
        g.ui_changed = true;
    }

    if (fetchst.deleted_on_server) {
        if (ini_true(I_RSET)) imsg("Cant quit with rset as doing dele");
    } else if (ini_true(I_RSET) && net.sk >= 0) {
        imsg("pop socket close with rset \n");
        tcp_printf(net.sk, "rset\r\n");
        if (!readok()) imsg("Invalid response to rset: %s\n", net.reason.c_str());
    }
    // The index is written before "quit" makes the server's deletions take
    // effect: a request that dies in between must not lose the downloaded mail.
    bool wrote = sort_and_write(changed);
    pop_close();
    pops.nxov = 0;
    return wrote ? 1 : 0;
}

int fetch_account(int n) {
    if (!pop_open(n)) return 0;
    return pop_read();
}
