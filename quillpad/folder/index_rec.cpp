// Index records and the in-memory index.
#include "quillpad/folder/index.h"

#include <utility>

#include "quillpad/config/log.h"

FolderHooks fld_hooks;
FolderState fldst;

void IdxRec::set(int slot, std::string_view value) {
    if (slot < 0 || slot >= nhead) return;
    uint32_t from = pos[slot], old_len = pos[slot + 1] - from;
    // value may point into text itself: copy it first
    std::string copy(value);
    text.replace(from, old_len, copy);
    int64_t delta = static_cast<int64_t>(copy.size()) - old_len;
    for (int j = slot + 1; j <= nhead; j++) pos[j] = static_cast<uint32_t>(pos[j] + delta);
    setmask |= 1u << slot;
}

void IdxRec::unset(int slot) {
    if (slot < 0 || slot >= nhead) return;
    set(slot, {});
    setmask &= ~(1u << slot);
}

bool IdxRec::has_flag(std::string_view word) const {
    return !word.empty() && get(H_FLAGS).find(word) != std::string_view::npos;
}

void IdxRec::flag_add(std::string_view word) {
    if (has_flag(word)) return;
    std::string flags(word);
    flags += get(H_FLAGS);
    set(H_FLAGS, flags);
}

void rec_init(IdxRec& rec) { rec = IdxRec{}; }

void rec_copy(IdxRec& dst, const IdxRec& src) {
    if (&dst != &src) dst = src;
    dst.setmask = (1u << nhead) - 1;
}

void rec_free(IdxRec& rec) { rec = IdxRec{}; }

static bool idx_room(FolderIndex& idx) {
    if (idx.max == 0) idx.max = IDX_CAPACITY;
    if (idx.num() + 3 > idx.max) {
        f_error("E34: Folder size exceeded %d  %d", idx.num() + 3, idx.max);
        return false;
    }
    return true;
}

int idx_add(FolderIndex& idx, const IdxRec& rec) {
    if (!idx_room(idx)) return 0;
    idx.recs.push_back(rec);
    return idx.num();
}

int idx_add(FolderIndex& idx, IdxRec&& rec) {
    if (!idx_room(idx)) return 0;
    idx.recs.push_back(std::move(rec));
    return idx.num();
}

void idx_free(FolderIndex& idx) {
    idx.recs.clear();
    idx.recs.shrink_to_fit();
    idx.max = 0;
}

bool idx_equal_nc(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}
