// Sorting an index by the user's sort key ("subject:", "-bytes:", "datetime", ...).
#pragma once

#include <string_view>

#include "quillpad/folder/index.h"

// The key in use: its slot (nhead for "datetime", -1 for none or unknown) and
// the direction. idx_asc is 1 for a key without "-": the larger value first.
struct IdxSortState {
    int sort_slot = -1;
    int idx_asc = 1;
};
extern IdxSortState idxsort;

// Sets idxsort from a key. Returns 1 for a usable key, 0 for an empty key or
// "arrival" (no sorting), -1 for an unknown key.
int idx_sort_key(std::string_view key);

// Comparators on the slot and direction of idxsort: negative when a belongs
// before b, positive when after, 0 when equal.
int compare(const IdxRec& a, const IdxRec& b);
int compare_num(const IdxRec& a, const IdxRec& b);
int compare_datetime(const IdxRec& a, const IdxRec& b);

// Sorts the records in place (stable). Does nothing for an empty or unknown
// key or an index that never had a record.
void idx_sort(FolderIndex& idx, std::string_view key);
// 1 when in order for the key (also for an empty key or an index that never
// had a record); 0 when out of order or the key is unknown.
int idx_sorted(const FolderIndex& idx, std::string_view key);

// The list pages' check: when the current index (folder n) is out of order
// for the key, sorts it and rewrites folder n's index. 1 when the index is
// in order or was rewritten, 0 when the rewrite failed.
int fld_sort_check(int n, std::string_view key);
