// Operations on the records of the current index, and its one-level stack.
#include <charconv>
#include <utility>

#include "quillpad/account/userdata.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/index.h"

static bool in_range(int i) { return i >= 0 && i < fldst.mainidx.num(); }

// Reports E38 and returns 0 for an index outside the current index. Otherwise it overwrites the
// whole `_flags` slot with "deleted,", which drops every other flag, and returns 1. The record
// stays in place.
int fld_delrec(int i) {
    if (!in_range(i)) {
        f_error("E38: Delete past end of folder %d\n", i);
        return 0;
    }
    fldst.mainidx.recs[static_cast<size_t>(i)].set(H_FLAGS, "deleted,");
    return 1;
}

// fld_delrec also checks the range here, so a bad index fails before anything is erased. Erasing
// shifts every later record down by one, so indexes held by callers go stale.
int fld_killrec(int i) {
    if (!fld_delrec(i)) return 0;
    auto& recs = fldst.mainidx.recs;
    recs.erase(recs.begin() + i);
    return 1;
}

// Skips leading spaces, then reads a decimal number. It gives 0 when no number parses: "  42x"
// gives 42, while "" and "abc" both give 0.
static long rec_id(const IdxRec& r) {
    std::string_view s = r.get(H_ID);
    size_t k = 0;
    while (k < s.size() && s[k] == ' ') k++;
    long v = 0;
    auto res = std::from_chars(s.data() + k, s.data() + s.size(), v);
    return res.ec == std::errc() ? v : 0;
}

// A linear scan that returns the first match. Because an unparsable id reads as 0, asking for id 0
// can match such a record.
int fld_findid(int id) {
    const auto& recs = fldst.mainidx.recs;
    for (size_t i = 0; i < recs.size(); i++)
        if (rec_id(recs[i]) == id) return static_cast<int>(i);
    return -1;
}

IdxRec* fld_getrec(int i) { return in_range(i) ? &fldst.mainidx.recs[static_cast<size_t>(i)] : nullptr; }

int fld_get_id(int i) { return in_range(i) ? static_cast<int>(rec_id(fldst.mainidx.recs[static_cast<size_t>(i)])) : -1; }

static std::string_view slot_of(int i, int slot) {
    return in_range(i) ? fldst.mainidx.recs[static_cast<size_t>(i)].get(slot) : std::string_view();
}

std::string_view fld_get_uidl(int i) { return slot_of(i, H_X_UIDL); }
std::string_view fld_get_pophost(int i) { return slot_of(i, H_POPHOST); }
std::string_view fld_get_popuser(int i) { return slot_of(i, H_POPUSER); }
int fld_get_remote(int i) {
    std::string_view r = slot_of(i, H_REMOTE);
    return !r.empty() && r[0] == '1';
}

// Adds "rkeep," to every record in the current index whose Message-ID equals rec's, including rec
// itself when it is one of them. flag_add skips records that already carry the word.
void fld_mark_keep(const IdxRec& rec) {
    // rec may be one of the records being changed: keep the key aside.
    std::string mid(rec.get(H_MESSAGE_ID));
    if (mid.empty()) return;  // no Message-ID ties unrelated records together
    for (IdxRec& r : fldst.mainidx.recs)
        if (r.get(H_MESSAGE_ID) == mid) r.flag_add("rkeep,");
}

// Two passes: every exact match is tried before any case-insensitive one. With "Inbox" at slot 0
// and "inbox" at slot 2, the name "inbox" finds 2.
int fld_find(std::string_view name) {
    int count = xu.nxfld < MAX_FLD ? xu.nxfld : MAX_FLD;
    for (int pass = 0; pass < 2; pass++) {
        for (int n = 0; n < count; n++) {
            const std::string& f = xu.xfld_name[static_cast<size_t>(n)];
            if (f.empty()) continue;  // a deleted folder
            if (pass == 0 ? name == f : idx_equal_nc(name, f)) return n;
        }
    }
    return -1;
}

// Moves the current index aside and starts an empty one. Only one level is kept, and fld_pop must
// run before the next push.
int fld_push() {
    if (fldst.pushed) {
        // Overwriting the saved index would lose the folder it belongs to.
        imsg("fld_push: an index is already saved");
        return 0;
    }
    fldst.pstack = std::move(fldst.mainidx);
    fldst.pstack_curfld = fldst.curfld;
    fldst.mainidx = FolderIndex{};
    fldst.pushed = true;
    return 1;
}

int fld_pop() {
    if (!fldst.pushed) {
        imsg("fld_pop: no index saved");
        return 0;
    }
    fldst.mainidx = std::move(fldst.pstack);
    fldst.curfld = fldst.pstack_curfld;  // later writes go to the restored folder
    fldst.pstack = FolderIndex{};
    fldst.pushed = false;
    return 1;
}
