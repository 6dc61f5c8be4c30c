// Folder index: the in-memory index of the folder last read, its records, and
// the "index.dat" file of every folder (one line per message).
#pragma once

#include <functional>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillpad/message/header_table.h"

// Bounds of the index file and of the in-memory index.
inline constexpr int IDX_CAPACITY = 10000;     // record slots once the first record is added
inline constexpr int IDX_MIN_FIELDS = nhead - 10;  // 14: shorter lines are not records
inline constexpr int IDX_MAX_FIELDS = 90;      // fields counted on one line
inline constexpr size_t IDX_MAX_VALUE = 20000; // characters kept of one field read from disk
// Fields of a line with `tabs` tabs, counted as far as IDX_MAX_FIELDS.
inline int idx_fields(size_t tabs) {
    return tabs + 1 < static_cast<size_t>(IDX_MAX_FIELDS) ? static_cast<int>(tabs + 1) : IDX_MAX_FIELDS;
}

// One message's record: 24 text slots in the order of h_names. A record read
// from an index file keeps its line as read (shared with the rest of the
// file) and is only split into slots when a slot past `_flags` is asked for
// or the record is changed: a list page splits the rows it shows, not the
// whole folder. A slot may be unset, which reads as the empty string but
// counts as absent for the duplicate test of appends; every slot of a record
// read from disk is set.
class IdxRec {
public:
    IdxRec() = default;
    IdxRec(const IdxRec& o);
    IdxRec& operator=(const IdxRec& o);
    IdxRec(IdxRec&& o) noexcept = default;
    IdxRec& operator=(IdxRec&& o) noexcept = default;

    std::string_view get(int slot) const;
    // The same text without splitting an unsplit record: for passes that
    // look at one or two slots of every record of a folder.
    std::string_view peek(int slot) const;
    std::string str(int slot) const { return std::string(get(slot)); }
    bool has(int slot) const { return slot >= 0 && slot < nhead && (setmask_ >> slot) & 1u; }
    void set(int slot, std::string_view value);
    void unset(int slot);
    // Flag words of `_flags` ("read,", "deleted,", ... each ends in a comma).
    bool has_flag(std::string_view word) const;
    // Puts the word in front of the flags unless they already contain it.
    void flag_add(std::string_view word);
    // The line as read from the index file while the record is unchanged
    // and not yet split; empty otherwise.
    std::string_view line() const { return raw_ ? std::string_view(raw_, raw_len_) : std::string_view(); }

private:
    static constexpr uint32_t kAllSet = (1u << nhead) - 1;
    // Split slot texts, one after another: slot i is text[pos[i], pos[i + 1]).
    struct Slots {
        std::string text;
        std::array<uint32_t, nhead + 1> pos{};
    };
    Slots& slots() const;  // splits the line first, when there is one
    friend int idx_parse_line(std::string_view line, IdxRec& rec);
    friend bool idx_read_record(const std::shared_ptr<const char[]>& file, std::string_view line, size_t tabs,
                                const char* const* first, IdxRec& rec);

    mutable const char* raw_ = nullptr;     // unsplit line, or null
    uint32_t raw_len_ = 0;
    uint32_t tab_[3] = {};                  // where the first three tabs of the line are
    uint32_t setmask_ = 0;                  // bit i: slot i is set
    mutable std::unique_ptr<Slots> slots_;  // null until split or set
    std::shared_ptr<const char[]> file_;    // keeps raw_ readable
};

// An index: records in file order. `max` becomes IDX_CAPACITY at the first add;
// 0 means the index has never had a record.
struct FolderIndex {
    std::vector<IdxRec> recs;
    int max = 0;
    // The highest message number among recs[0, numbered), kept as records
    // are added so that a new number passes every one (`fld_addxov`).
    long top_id = -1;
    size_t numbered = 0;
    int num() const { return static_cast<int>(recs.size()); }
};

// Per-folder statistics, read without loading the index.
struct Fld_stats {
    int msgs = 0;     // records with at least 14 fields
    long size = 0;    // sum of `bytes:`, whole kilobytes
    int unread = 0;   // records whose flags lack "read,"
    int nnew = 0;     // records whose flags contain "unseen,"
};

// Work that another part of the program does for the index.
struct FolderHooks {
    // Rebuilds folder n's index from its message files and writes it; returns
    // the bytes found, or a negative number on failure. Unset: no rebuild, the
    // folder reads as empty and no empty "index.dat" is made over the files.
    long (*rebuild)(int folder) = nullptr;
};
extern FolderHooks fld_hooks;

// The index of the folder last read (process-wide), with its one-level stack.
struct FolderState {
    FolderIndex mainidx;
    int curfld = 0;          // folder whose index mainidx holds
    FolderIndex pstack;      // index saved by fld_push
    int pstack_curfld = 0;   // and its folder number
    bool pushed = false;
    bool in_rebuild = false;  // a rebuild hook is running (no nested rebuild)
    // The statistics of the index file that fld_readxov read last, with what
    // identifies that file's state (device, inode, size, change time): a
    // page that lists the folder it shows gets them without reading it again.
    struct StatsMemo {
        int folder = 0;
        bool valid = false;
        uint64_t dev = 0, ino = 0, size = 0, mtime_ns = 0;
        Fld_stats stats;
    } stats_memo;
};
extern FolderState fldst;

// Records and indexes.
void rec_init(IdxRec& rec);
void rec_copy(IdxRec& dst, const IdxRec& src);  // unset slots become empty
void rec_free(IdxRec& rec);
int idx_add(FolderIndex& idx, const IdxRec& rec);  // new record count, 0 when refused
int idx_add(FolderIndex& idx, IdxRec&& rec);
void idx_free(FolderIndex& idx);
// Equal without regard to ASCII case (sort keys, folder names).
bool idx_equal_nc(std::string_view a, std::string_view b);

// Index lines.
// Parses one line (with or without its line end). Returns the number of
// fields (at most IDX_MAX_FIELDS); rec is filled with every slot set when the
// line has at least IDX_MIN_FIELDS fields.
int idx_parse_line(std::string_view line, IdxRec& rec);
// The splitting itself: the slot texts one after another and where each
// begins. Returns the number of fields as idx_parse_line does.
int idx_split_line(std::string_view line, std::string& text, std::array<uint32_t, nhead + 1>& pos);
// A record over one line of an index file held in `file` (the line without
// its line end, with `tabs` tabs, the first three at first[0..3)), left
// unsplit; false when the line has fewer than IDX_MIN_FIELDS fields.
bool idx_read_record(const std::shared_ptr<const char[]>& file, std::string_view line, size_t tabs,
                     const char* const* first, IdxRec& rec);
// Appends the line for rec with its first `nslots` slots to out.
void idx_format_line(const IdxRec& rec, int nslots, std::string& out);

// Folder files.
int fld_readxov(int n);
int fld_read_stats(int n, Fld_stats& stats);
int fld_addxov(const IdxRec& rec);  // new `_id`, or -1
// The same, calling before_line(new id) before the line is written: a false
// answer (its error recorded) leaves the index as it was and gives -1. A move
// copies the message file there, so that no line points at a missing file.
int fld_addxov(const IdxRec& rec, const std::function<bool(int)>& before_line);
int fld_write(int n);

// Records of mainidx.
int fld_delrec(int i);
int fld_killrec(int i);
int fld_findid(int id);
IdxRec* fld_getrec(int i);
int fld_get_id(int i);  // -1 when out of range
std::string_view fld_get_uidl(int i);
std::string_view fld_get_pophost(int i);
std::string_view fld_get_popuser(int i);
int fld_get_remote(int i);
void fld_mark_keep(const IdxRec& rec);
int fld_find(std::string_view name);
int fld_push();  // 0 when an index is already saved
int fld_pop();   // 0 when nothing is saved
