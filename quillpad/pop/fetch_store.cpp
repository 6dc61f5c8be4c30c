// Downloading listed messages into message files, placeholders for those
// whose body stays on the server, and the body on demand.
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/index_file.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/fetch_internal.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/state.h"

namespace {

std::string fmt(const char* text, long n) {
    char buf[600];
    snprintf(buf, sizeof buf, lang_get(text), static_cast<int>(n));
    return buf;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long mcache_kbytes() {
    const char* v = wm_ini_get(I_MCACHE_KBYTES);
    return *v ? atol(v) : 10;
}

// Whether the text holds "base64" in any case. The digits have no case, so
// memchr finds the few places worth a look.
bool has_base64(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin + 4; p + 1 < end; p++) {
        p = static_cast<const char*>(memchr(p, '6', static_cast<size_t>(end - 1 - p)));
        if (!p) return false;
        if (p[1] == '4' && (p[-4] | 0x20) == 'b' && (p[-3] | 0x20) == 'a' && (p[-2] | 0x20) == 's' && (p[-1] | 0x20) == 'e')
            return true;
    }
    return false;
}

// Server number of a record: the number this listing saw it under (a faulty
// server may give two messages one identity), else a look-up by identity.
int server_number(const IdxRec& rec) {
    std::string_view uidl = rec.get(H_X_UIDL);
    auto it = fetchst.listed.find(atoi(std::string(rec.get(H_ID)).c_str()));
    if (it != fetchst.listed.end() && it->second >= 1 && it->second <= POP_MAX_MSGS &&
        pops.map_uidl[static_cast<size_t>(it->second)] == uidl)
        return it->second;
    return find_uidl(uidl);
}

// Whether the message file at path is rec's own: its Message-ID, or for a
// placeholder its Subject, is the record's.
bool file_is_record(const std::string& path, const IdxRec& rec) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    char buf[16384];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    std::string_view head(buf, n);
    if (size_t blank = head.find("\n\n"); blank != std::string_view::npos) head = head.substr(0, blank + 1);
    const std::string mid = fetch_clean(rec.get(H_MESSAGE_ID));
    const std::string subject = "Subject: " + fetch_clean(rec.get(H_SUBJECT));
    bool placeholder = false, subject_same = false;
    while (!head.empty()) {
        size_t nl = head.find('\n');
        std::string_view line = head.substr(0, nl);
        head = nl == std::string_view::npos ? std::string_view() : head.substr(nl + 1);
        if (line == "Fernmail_flags: rbody,") placeholder = true;
        if (line == subject) subject_same = true;
        if (line.size() > 11 && strncasecmp(line.data(), "message-id:", 11) == 0) {
            line.remove_prefix(11);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
            if (!mid.empty() && line == mid) return true;
        }
    }
    return placeholder && subject_same;
}

void mark_placeholder(IdxRec& rec) {
    rec.flag_add("rbody,");
    rec_flag_remove(rec, "new,");
}

// Outcomes of one download besides 1 (complete) and 0 (refused or nothing
// arrived).
enum : int { RETR_BROKEN = -1, RETR_WRITE_FAILED = -2, RETR_TOO_LONG = -3 };

// The size the server announced for message n by the last "list n", or -1.
struct Announced {
    int n = 0;
    long size = -1;
} announced;

// The most bytes message n may take on the wire: the announced size and
// `pop_message_slack`; -1 (no bound) when the server announced none.
long byte_limit(int n) {
    if (announced.n != n || announced.size < 0) return -1;
    const char* v = wm_ini_get(I_POP_MESSAGE_SLACK);
    long slack = *v ? atol(v) : 65536;
    if (slack < 0) slack = 0;
    return announced.size + slack;
}

// Downloads the answer of "retr n" into f: 1 complete, 0 refused or nothing
// arrived, or one of the RETR_ outcomes. A message longer than `limit` bytes
// (when not negative) is not read to its end: the server may never end it.
int retr_into(FILE* f, int n, long limit, long& lines, bool& attachment) {
    tcp_printf(net.sk, "retr %d\r\n", n);
    std::string reply;
    if (!wire_reply(reply) || !isok(reply)) return 0;
    WirePiece p;
    bool after_begin = false;
    lines = 0;
    long bytes = 0;
    for (;;) {
        if (!wire_piece(p)) return lines > 0 ? RETR_BROKEN : 0;
        if (p.starts_line && p.ends_line && p.text == ".") return 1;
        bytes += static_cast<long>(p.text.size()) + (p.ends_line ? 2 : 0);
        if (limit >= 0 && bytes > limit) return RETR_TOO_LONG;
        std::string_view text = p.text;
        if (p.starts_line && !text.empty() && text[0] == '.') text.remove_prefix(1);
        if (!attachment && has_base64(text)) attachment = true;
        if (p.starts_line) {
            if (after_begin && !text.empty() && (text[0] == 'm' || text[0] == 'M')) attachment = true;
            after_begin = text.substr(0, 6) == "begin ";
            if (after_begin) imsg("found begin %s\n", std::string(text.substr(0, 200)).c_str());
        }
        if (fwrite(text.data(), 1, text.size(), f) != text.size()) return RETR_WRITE_FAILED;
        if (p.ends_line) {
            if (fputc('\n', f) == EOF) return RETR_WRITE_FAILED;
            lines++;
        }
    }
}

}  // namespace

int fetch_server_delete(int index) {
    IdxRec* r = fld_getrec(index);
    if (!r || r->get(H_REMOTE) != "1") return 0;
    int n = server_number(*r);
    if (n < 0) return 0;
    tcp_printf(net.sk, "dele %d\r\n", n);
    if (!readok()) {
        imsg("dele %d failed: %s", n, net.reason.c_str());
        return 0;
    }
    r->set(H_REMOTE, "0");
    return 1;
}

long fetch_size(int index, int n) {
    (void)index;
    tcp_printf(net.sk, "list %d\r\n", n);
    std::string reply;
    bool ok = wire_reply(reply);
    if (log_topic("list_reply")) tmsg("<- %s", reply.c_str());
    if (!ok || !isok(reply)) return -1;
    // "+OK <n> <size>": the third word.
    size_t at = 0;
    std::string word;
    for (int w = 0; w < 3; w++) {
        while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\t')) at++;
        size_t start = at;
        while (at < reply.size() && reply[at] != ' ' && reply[at] != '\t') at++;
        word = reply.substr(start, at - start);
    }
    if (word.empty() || word[0] < '0' || word[0] > '9') return -1;
    long size = atol(word.c_str());
    imsg("Size %d %ld\n", n, size);
    announced = {n, size};
    return size;
}

int dummy_one(int index, int n, const std::string& text, long size) {
    (void)n;
    IdxRec* r = fld_getrec(index);
    if (!r) return 0;
    std::string path = fld_item(fldst.curfld, fld_get_id(index));
    std::string body;
    if (!r->get(H_SUBJECT).empty()) body += "Subject: " + fetch_clean(r->get(H_SUBJECT)) + "\n";
    if (!r->get(H_DATE).empty()) body += "Date: " + fetch_clean(r->get(H_DATE)) + "\n";
    if (!r->get(H_FROM).empty()) body += "From: " + fetch_clean(r->get(H_FROM)) + "\n";
    body += "Fernmail_flags: rbody,\n\n" + fetch_clean(text) + "\n";
    long old = fetch_file_size(path);
    IdxFile f(idx_open_write(path, O_CREAT | O_TRUNC));
    bool ok = f && fwrite(body.data(), 1, body.size(), f.get()) == body.size();
    if (!f || !f.close() || !ok) {
        f_error(lang_get("E17: Cannot create (%s) (%s) \n"), path.c_str(), strerror(errno));
        return 0;
    }
    xu.xdiskuse += static_cast<long>(body.size()) - old;
    g.ui_changed = true;
    r->set(H_BYTES, std::to_string(size));
    r->set(H_REMOTE, "1");
    return 1;
}

int fetch_one(int index, int n, bool dupl) {
    IdxRec* r = fld_getrec(index);
    if (!r) return 0;
    int folder = fldst.curfld;
    int id = fld_get_id(index);
    if (!dupl) {
        // A request that died before it wrote the index leaves the file of
        // this very record: it is downloaded again over it (its size never
        // reached the disk use, which that request did not write either).
        // Any other file under the number is kept, and the record moves on.
        while (exists(fld_item(folder, id)) && !file_is_record(fld_item(folder, id), *r)) {
            int nid = id + 1 > xu.xnextid ? id + 1 : xu.xnextid;
            xu.xnextid = nid + 1;
            g.ui_changed = true;
            imsg("Duplicate message file name %s changed id to %d", fld_item(folder, id).c_str(), nid);
            id = nid;
            r->set(H_ID, std::to_string(id));
        }
    }
    std::string path = fld_item(folder, id);
    // Written beside the final name and renamed into place once complete, so
    // a placeholder is only replaced by a whole message.
    std::string part = fld_file(folder, "m_" + std::to_string(id) + ".part");
    long lines = 0;
    bool attachment = false;
    int got;
    if (announced.n != n) fetch_size(index, n);
    const long limit = byte_limit(n), told = announced.n == n ? announced.size : -1;
    announced = {};  // numbers change with the next session
    {
        IdxFile f(idx_open_write(part, O_CREAT | O_TRUNC));
        if (!f) {
            f_error(lang_get("E16: Cannot create (%s) (%s) \n"), path.c_str(), strerror(errno));
            return 0;
        }
        got = retr_into(f.get(), n, limit, lines, attachment);
        if (!f.close() && got == 1) got = RETR_WRITE_FAILED;
    }
    if (got == RETR_TOO_LONG) {
        // Kept as its headers (a placeholder whose body stays on the server),
        // marked so that it is not downloaded again and again.
        imsg("Message %d is longer than the %ld bytes the server announced: kept as headers only", n, told);
        remove(part.c_str());
        tcp_close();  // the rest of the answer is never read: the session is out of step
        if (!dupl) dummy_one(index, n, lang_get(FETCH_TOO_LONG_TEXT), told);
        if (IdxRec* big = fld_getrec(index)) {
            mark_placeholder(*big);
            big->flag_add("toolong,");
        }
        fetch_reopen();
        return FETCH_HEADERS_ONLY;
    }
    if (got == RETR_WRITE_FAILED) {
        f_error(lang_get("E16: Cannot create (%s) (%s) \n"), path.c_str(), strerror(errno));
        remove(part.c_str());
        return 0;
    }
    if (got != 1) {
        // A cut-off download is not kept as the message: it stays on the
        // server (no "dele" was sent) and is fetched again.
        if (got < 0) imsg("Error fetching message %d - may be incomplete", n);
        else imsg("Unable to fetch message\n");
        remove(part.c_str());
        fetch_reopen();
        return 0;
    }
    long old = dupl ? fetch_file_size(path) : 0;
    if (rename(part.c_str(), path.c_str()) != 0) {
        f_error(lang_get("E16: Cannot create (%s) (%s) \n"), path.c_str(), strerror(errno));
        remove(part.c_str());
        return 0;
    }
    r = fld_getrec(index);
    long size = fetch_file_size(path);
    imsg("Diskuse %ld + %ld \n", xu.xdiskuse, size);
    xu.xdiskuse += size - old;
    g.ui_changed = true;
    if (r->get(H_BYTES).empty()) r->set(H_BYTES, std::to_string(size));
    if (r->get(H_LINES).empty()) r->set(H_LINES, std::to_string(lines));

    int entry = fetch_entry();
    bool to_parent = r->has_flag("fwd_to_parent,");
    if (xu.xpop_del[static_cast<size_t>(entry)] && !to_parent) {
        tcp_printf(net.sk, "dele %d\r\n", n);
        if (readok()) {
            r->flag_add("xdel,");
        } else {
            imsg("Deleting from host (%s) ", net.reason.c_str());
            return 1;
        }
    }
    if (attachment) {
        r->flag_add("file,");
        imsg("Found attachment on message\n");
    }
    rec_flag_remove(*r, "rbody,");
    if (to_parent) {
        if (fetch_hooks.do_parent_fwd && fetch_hooks.do_parent_fwd(index)) {
            tcp_printf(net.sk, "dele %d\r\n", n);
            if (!readok()) imsg("Error deleting from host (%s) ", net.reason.c_str());
            // Held for the parent: gone from this inbox.
            fetch_remove_file(path);
            fld_delrec(index);
        }
        return 1;
    }
    // The body of a placeholder opened later is not a new arrival.
    if (!dupl && fetch_hooks.do_rules) fetch_hooks.do_rules(index);
    return 1;
}

int fetch_new() {
    long mcache = mcache_kbytes();
    bool set_status = ini_true(I_SET_STATUS);
    bool last_first = ini_true(I_LAST_FIRST);
    long maxmsgs = xu.xmax_download_msgs;
    long maxkb = xu.xmax_download_kbytes;
    int entry = fetch_entry();
    int num = fldst.mainidx.num();
    bool changed = false;
    fetchst.fetched = 0;
    for (int k = 0; k < num && !fetchst.broken; k++) {
        int i = last_first ? num - 1 - k : k;
        IdxRec* r = fld_getrec(i);
        if (!r || !r->has_flag("new,")) continue;
        // Records of another account wait for that account's listing.
        if (!fetch_from_entry(*r, entry)) continue;
        int n = server_number(*r);
        if (n < 0) {
            r->set(H_FLAGS, "deleted,");
            changed = true;
            continue;
        }
        if (maxmsgs > 0 && fetchst.fetched >= maxmsgs) {
            fetch_info(fmt("I7: Got %d msgs, leaving rest on POP server", fetchst.fetched));
            break;
        }
        long size = 0;
        if (!r->has_flag("fwd_to_parent,")) {
            size = fetch_size(i, n);
            long kb = size / 1024;
            if (maxkb > 0 && kb >= maxkb) {
                fetch_info(fmt("I8: Message of %d kbytes too large to download", kb));
                dummy_one(i, n, fmt("This message was too large to download (%d kbytes) so it has been left on the server.", kb), size);
                mark_placeholder(*fld_getrec(i));
                imsg("Part fetched %d and removed 'new'\n", n);
                changed = true;
                continue;
            }
            if (set_status || (mcache >= 0 && kb >= mcache)) {
                std::string text = set_status ? std::string(lang_get("Headers only body has been left on the server."))
                                              : fmt("I9: This message was too large to cache (%d kbytes) so it has been left on the server.", kb);
                dummy_one(i, n, text, size);
                mark_placeholder(*fld_getrec(i));
                imsg("Headers only fetched %d and removed 'new'\n", n);
                changed = true;
                continue;
            }
            if (xu.xdiskquota > 0 && (size + xu.xdiskuse) / 1024 >= xu.xdiskquota) {
                fetch_info(lang_get("I10: Disk quota exceeded leaving rest on POP server"));
                break;
            }
        }
        changed = true;
        int got = fetch_one(i, n, false);
        if (got == FETCH_HEADERS_ONLY) {
            fetch_info(lang_get(FETCH_TOO_LONG_TEXT));
        } else if (got) {
            fetchst.fetched++;
            if (IdxRec* done = fld_getrec(i)) rec_flag_remove(*done, "new,");
            imsg("Fetched %d and removed 'new'\n", n);
        } else if (net.pop_expired) {
            // Out of time in the middle of it: its headers now, its body
            // when it is opened; the rest waits for the next request.
            fetch_info(lang_get(FETCH_SLOW_TEXT));
            dummy_one(i, n, lang_get("Headers only body has been left on the server."), size);
            mark_placeholder(*fld_getrec(i));
            break;
        } else {
            std::string text = fmt("I11: There was an error retrieving message %d from POP host.", n);
            fetch_info(text);
            dummy_one(i, n, text, 0);
            if (IdxRec* bad = fld_getrec(i)) bad->flag_add("bad,");
        }
    }
    imsg("Now process deletes");
    for (int i = fldst.mainidx.num() - 1; i >= 0; i--) {
        IdxRec* r = fld_getrec(i);
        if (r && r->has_flag("deleted,")) {
            imsg("Delete %d\n", i);
            fld_killrec(i);
            changed = true;
        }
    }
    return changed ? 1 : 0;
}

int pop_read_rbody(int index) {
    IdxRec* r = fld_getrec(index);
    if (!r) return 0;
    if (r->has_flag("toolong,")) {
        // Its last download ran past the announced size: not again.
        f_error("%s", lang_get(FETCH_TOO_LONG_TEXT));
        return 0;
    }
    std::string host(r->get(H_POPHOST)), user(r->get(H_POPUSER));
    int entry = popid(host, user);
    for (int e = 0; entry < 0 && e < MAX_POP; e++)
        if (!xu.xpop_user[static_cast<size_t>(e)].empty() && get_host(e) == host && xu.xpop_user[static_cast<size_t>(e)] == user)
            entry = e;
    if (entry < 0) {
        f_error("%s", lang_get("Cant retrieve remote message as no matching pophost setting\n"));
        return 0;
    }
    if (!pop_open(entry)) {
        imsg("E10: pop_open failed\n");
        return 0;
    }
    fetchst.listed.clear();
    get_uidl();
    pops.nxov = 0;
    r = fld_getrec(index);
    int n = find_uidl(r->get(H_X_UIDL));
    if (n < 0) {
        f_error("%s", lang_get("E12: Message must have been deleted"));
        r->set(H_FLAGS, "deleted,");
        return 0;
    }
    if (xu.xdiskquota > 0) {
        long size = fetch_size(index, n);
        if ((size + xu.xdiskuse) / 1024 >= xu.xdiskquota) {
            f_error(lang_get("E13: Disk quota exceeded (%s) leaving msg on POP server"), xu.xuser.c_str());
            return 0;
        }
    }
    int got = fetch_one(index, n, true);
    if (got == FETCH_HEADERS_ONLY) {
        f_error("%s", lang_get(FETCH_TOO_LONG_TEXT));
        return 0;
    }
    if (!got) {
        if (net.pop_expired) f_error("%s", lang_get(FETCH_SLOW_TEXT));
        f_error(lang_get("E14: There was an error retrieving message %d from POP host."), n);
        if (IdxRec* bad = fld_getrec(index)) bad->flag_add("bad,");
        return 0;
    }
    r = fld_getrec(index);
    rec_flag_remove(*r, "rbody,");
    r->set(H_REMOTE, xu.xpop_del[static_cast<size_t>(entry)] ? "0" : "1");
    imsg("Fetched 1 and removed flag 'rbody,'\n");
    return 1;
}

int fetch_drop_stale() {
    int entry = fetch_entry();
    const std::string host = get_host(entry);
    const std::string& user = xu.xpop_user[static_cast<size_t>(entry)];
    bool changed = false;
    for (int i = fldst.mainidx.num() - 1; i >= 0; i--) {
        IdxRec* r = fld_getrec(i);
        if (!r) continue;
        if (r->has_flag("new,")) {
            std::string path = fld_item(fldst.curfld, fld_get_id(i));
            if (!exists(path)) {
            } else if (fetch_remove_file(path)) {
                imsg("Empty new: Removed file %s\n", path.c_str());
            } else {
                imsg("Empty new: Cannot remove file %d %s\n", fld_get_id(i), strerror(errno));
            }
            fld_killrec(i);
            changed = true;
        } else if (r->has_flag("rkeep,")) {
            rec_flag_remove(*r, "rkeep,");
        } else if (!fetchst.kept.count(r->get(H_X_UIDL)) && r->peek(H_REMOTE).substr(0, 1) == "1" &&
                   r->peek(H_POPUSER) == user && r->peek(H_POPHOST) == host) {
            std::string path = fld_item(fldst.curfld, fld_get_id(i));
            if (fetch_remove_file(path))
                imsg("Empty new: no rkeep Removed file %s\n", path.c_str());
            else
                imsg("Empty new: no rkeep Cannot remove file %d %s\n", fld_get_id(i), strerror(errno));
            fld_killrec(i);
            changed = true;
        }
    }
    return changed ? 1 : 0;
}
