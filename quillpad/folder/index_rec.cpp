// Index records and the in-memory index.
#include "quillpad/folder/index.h"

#include <cstring>
#include <utility>

#include "lib/scan.h"

#include "quillpad/config/log.h"

FolderHooks fld_hooks;
FolderState fldst;

IdxRec::IdxRec(const IdxRec& o)
    : raw_(o.raw_), raw_len_(o.raw_len_), setmask_(o.setmask_),
      slots_(o.slots_ ? std::make_unique<Slots>(*o.slots_) : nullptr), file_(o.file_) {
    for (int k = 0; k < 3; k++) tab_[k] = o.tab_[k];
}

IdxRec& IdxRec::operator=(const IdxRec& o) {
    if (this != &o) *this = IdxRec(o);
    return *this;
}

IdxRec::Slots& IdxRec::slots() const {
    if (!slots_) {
        slots_ = std::make_unique<Slots>();
        // The file stays referenced: views of the first slots handed out
        // before the split still point into it.
        if (raw_) idx_split_line(std::string_view(raw_, raw_len_), slots_->text, slots_->pos);
        raw_ = nullptr;
    }
    return *slots_;
}

// Slots up to `_flags` are read straight from the line: the list totals,
// look-ups by number and flag tests touch every record of a folder.
std::string_view IdxRec::get(int slot) const {
    if (slot < 0 || slot >= nhead) return {};
    if (raw_ && slot <= H_FLAGS) {
        size_t from = slot == 0 ? 0 : tab_[slot - 1] + 1, n = tab_[slot] - from;
        return std::string_view(raw_ + from, n < IDX_MAX_VALUE ? n : IDX_MAX_VALUE);
    }
    if (!raw_ && !slots_) return {};
    const Slots& s = slots();
    return std::string_view(s.text).substr(s.pos[slot], s.pos[slot + 1] - s.pos[slot]);
}

std::string_view IdxRec::peek(int slot) const {
    if (!raw_ || slot <= H_FLAGS || slot >= nhead) return get(slot);
    const char* const end = raw_ + raw_len_;
    // Slot k begins after the k-th tab; the third is known.
    const char* from = raw_ + tab_[2] + 1;
    if (slot > H_FLAGS + 1) {
        const char* tab = mem_nth(from, static_cast<size_t>(end - from), '\t', static_cast<size_t>(slot - H_FLAGS - 1));
        if (!tab) return {};  // a short line: the slot is empty
        from = tab + 1;
    }
    const char* stop = static_cast<const char*>(memchr(from, '\t', static_cast<size_t>(end - from)));
    size_t n = static_cast<size_t>((stop ? stop : end) - from);
    return std::string_view(from, n < IDX_MAX_VALUE ? n : IDX_MAX_VALUE);
}

void IdxRec::set(int slot, std::string_view value) {
    if (slot < 0 || slot >= nhead) return;
    // value may point into the slot texts themselves, or into the line
    std::string copy(value);
    Slots& s = slots();
    uint32_t from = s.pos[slot], old_len = s.pos[slot + 1] - from;
    s.text.replace(from, old_len, copy);
    int64_t delta = static_cast<int64_t>(copy.size()) - old_len;
    for (int j = slot + 1; j <= nhead; j++) s.pos[j] = static_cast<uint32_t>(s.pos[j] + delta);
    setmask_ |= 1u << slot;
}

void IdxRec::unset(int slot) {
    if (slot < 0 || slot >= nhead) return;
    set(slot, {});
    setmask_ &= ~(1u << slot);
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
    // Unset slots become empty strings: set each one that is not.
    for (int i = 0; i < nhead; i++)
        if (!dst.has(i)) dst.set(i, {});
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
    idx.top_id = -1;
    idx.numbered = 0;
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
