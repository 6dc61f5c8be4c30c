// State, record filling and file helpers shared by the fetch.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/headers.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/fetch_internal.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

// All hooks start null; a null hook's step is skipped, and pop_read falls back to fetch_drop_stale
// when empty_new is null.
FetchHooks fetch_hooks;
FetchState fetchst;
MsgBuffer msgbuf;

namespace {
// Cap on the joined information text, so repeated appends can never grow it past 511 bytes.
constexpr size_t kInfoMax = 511;  // the information messages of one request
}

std::string fld_item(int folder, int id) { return fld_file(folder, "m_" + std::to_string(id) + ".dat"); }

std::string fetch_clean(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (c == '\0' || c == '\r' || c == '\n') c = ' ';
    return out;
}

long fetch_file_size(const std::string& path) {
    struct stat st;
    // A path that cannot be stat'ed counts as 0 bytes, so disk-use arithmetic treats a missing
    // file as empty.
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

bool fetch_remove_file(const std::string& path) {
    // The size is read before removal because the file cannot be stat'ed afterwards.
    long size = fetch_file_size(path);
    // A file that is already gone counts as removed, with no disk-use change; other failures keep
    // errno for the caller's log.
    if (remove(path.c_str()) != 0) return errno == ENOENT;
    imsg("Diskuse %ld - %ld removed %s", xu.xdiskuse, size, path.c_str());
    diskuse_sub(size);
    return true;
}

void fetch_info(const std::string& text) {
    imsg("%s", text.c_str());
    // One fetch can stop the listing (I5) and then the download (I7): the
    // page tells both. A text already there is not repeated, and the whole
    // stays within one line's bound.
    if (fetchst.info.find(text) == std::string::npos) {
        if (!fetchst.info.empty()) fetchst.info += "; ";
        fetchst.info += text;
        if (fetchst.info.size() > kInfoMax) fetchst.info.resize(kInfoMax);
    }
    var_set("info_msg", fetchst.info);
}

// An out-of-range curpop, such as -1 with no session, falls back to entry 0.
int fetch_entry() { return pops.curpop >= 0 && pops.curpop < MAX_POP ? pops.curpop : 0; }

bool fetch_from_entry(const IdxRec& rec, int entry) {
    return rec.peek(H_POPUSER) == xu.xpop_user[static_cast<size_t>(entry)] && rec.peek(H_POPHOST) == get_host(entry);
}

bool fetch_reopen() {
    int entry = fetch_entry();
    // The old connection is dropped before reopening, because an answer left half-read would put
    // every later reply out of step.
    pop_close();
    if (!pop_open(entry)) {
        fetchst.broken = true;
        return false;
    }
    // Reloads the server's identities for the new session, which later server-number look-ups rely
    // on.
    get_uidl();
    return true;
}

int rec_flag_remove(IdxRec& rec, std::string_view word) {
    std::string flags(rec.get(H_FLAGS));
    size_t at = flags.find(word);
    // The empty check is needed because find("") returns 0, which would report 1 without removing
    // anything; removing "new," turns "new,unseen,rkeep," into "unseen,rkeep,".
    if (word.empty() || at == std::string::npos) return 0;
    flags.erase(at, word.size());
    rec.set(H_FLAGS, flags);
    return 1;
}

void rec_header_line(IdxRec& rec, std::string_view line, int* last_slot) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        // A continuation is joined only onto a slot above 0 that an earlier line of this header
        // block filled.
        if (*last_slot > 0) {
            std::string v(rec.get(*last_slot));
            if (head_catv(v, line)) rec.set(*last_slot, fetch_clean(v));
        }
        return;
    }
    *last_slot = -1;
    std::string v;
    for (int s = H_X_UIDL; s < nhead; s++) {
        if (head_getv(h_names[s], v, line)) {
            rec.set(s, fetch_clean(v));
            *last_slot = s;
            return;
        }
    }
    // "priority:" fills the same slot as X-Priority, and only when no slot name matched.
    if (head_getv("priority:", v, line)) {
        rec.set(H_X_PRIORITY, fetch_clean(v));
        *last_slot = H_X_PRIORITY;
    }
}

void fetch_reset() {
    fetchst = FetchState{};
    get_line_reset();
    wire_reset();
}
