// Index sorting. Text and numbers are compared straight from the records;
// dates are parsed once per record and sorted through a permutation.
#include "quillpad/folder/index_sort.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "quillpad/message/charset.h"
#include "quillpad/message/parsedate.h"
#include "quillpad/message/rfc2047.h"


// Set by idx_sort_key and read by every comparator and by directed, so the key must be parsed
// before any comparison.
IdxSortState idxsort;

// Each call first resets the slot and direction, so a failed or empty key also leaves ascending =
// 1. Names are matched against h_names ignoring ASCII case. "-Datetime" gives sort_slot nhead,
// idx_asc 0 and returns 1.
int idx_sort_key(std::string_view key) {
    idxsort.sort_slot = -1;
    idxsort.idx_asc = 1;
    if (!key.empty() && key[0] == '-') {
        idxsort.idx_asc = 0;
        key.remove_prefix(1);
    }
    if (key.empty() || idx_equal_nc(key, "arrival")) return 0;
    if (idx_equal_nc(key, "datetime")) {
        idxsort.sort_slot = nhead;
        return 1;
    }
    for (int i = 0; i < nhead; i++) {
        if (idx_equal_nc(key, h_names[i])) {
            idxsort.sort_slot = i;
            return 1;
        }
    }
    return -1;
}

// With idx_asc 1 the raw result is negated, so larger values come first. For a = 5 and b = 3,
// num_cmp gives 1 and directed gives -1, which puts a before b.
static int directed(int raw) { return idxsort.idx_asc ? -raw : raw; }

// One leading double quote on each side is ignored and ASCII letters are folded to lower case.
// When one string is a prefix of the other, the shorter sorts first.
static int text_cmp(std::string_view a, std::string_view b) {
    if (!a.empty() && a[0] == '"') a.remove_prefix(1);
    if (!b.empty() && b[0] == '"') b.remove_prefix(1);
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb + 32);
        // Bytes of 128 and above count as negative: before all ASCII.
        int da = static_cast<signed char>(ca), db = static_cast<signed char>(cb);
        if (da != db) return da < db ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Skips spaces and tabs and takes one sign, then reads digits until a non-digit. " -12kB" gives
// -12, and "" gives 0.
static long long leading_num(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        if (v > (INT64_MAX - 9) / 10) break;  // saturate absurd sizes
        v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
}

// Only the first 199 characters of the date are copied, into a NUL-terminated string for
// parsedate.
static long long date_of(const IdxRec& r) {
    std::string d(r.get(H_DATE).substr(0, 199));
    return static_cast<long long>(parsedate(d.c_str()));
}

static int num_cmp(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A subject sorts as it reads: encoded words decoded, every script case-folded.
static bool sorts_decoded(int slot) { return slot == H_SUBJECT; }

// Text with no "=?" and no byte of 0x80 or above is used as it stands. Anything else is decoded
// and case-folded.
static std::string decoded_key(std::string_view raw) {
    bool plain = raw.find("=?") == std::string_view::npos;
    for (size_t i = 0; plain && i < raw.size(); i++)
        if (static_cast<unsigned char>(raw[i]) >= 0x80) plain = false;
    return plain ? std::string(raw) : utf8_fold(rfc1522s(raw));
}

static std::string sort_text(const IdxRec& r) {
    std::string_view raw = r.get(idxsort.sort_slot);
    return sorts_decoded(idxsort.sort_slot) ? decoded_key(raw) : std::string(raw);
}

// For a subject key, both keys are decoded on every call. idx_sort avoids this by precomputing its
// keys.
int compare(const IdxRec& a, const IdxRec& b) {
    if (sorts_decoded(idxsort.sort_slot)) return directed(text_cmp(sort_text(a), sort_text(b)));
    return directed(text_cmp(a.get(idxsort.sort_slot), b.get(idxsort.sort_slot)));
}

int compare_num(const IdxRec& a, const IdxRec& b) {
    return directed(num_cmp(leading_num(a.get(idxsort.sort_slot)), leading_num(b.get(idxsort.sort_slot))));
}

int compare_datetime(const IdxRec& a, const IdxRec& b) { return directed(num_cmp(date_of(a), date_of(b))); }

using Comparator = int (*)(const IdxRec&, const IdxRec&);

// nhead selects dates, `_bytes` selects a leading number, and every other slot compares as text.
static Comparator comparator_for(int slot) {
    if (slot == nhead) return compare_datetime;
    if (slot == H_BYTES) return compare_num;
    return compare;
}

// Skips an index whose max is still 0, a key that is empty, "arrival" or unknown, and fewer than
// two records. A permutation of positions is stable-sorted, so records with equal keys keep their
// current relative order. The records are then moved once into the new order.
void idx_sort(FolderIndex& idx, std::string_view key) {
    if (idx.max == 0 || idx_sort_key(key) != 1 || idx.recs.size() < 2) return;
    std::vector<uint32_t> order(idx.recs.size());
    for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
    if (idxsort.sort_slot == nhead) {
        // Each record's date is parsed once, not once per comparison.
        std::vector<long long> when(idx.recs.size());
        for (size_t i = 0; i < when.size(); i++) when[i] = date_of(idx.recs[i]);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return directed(num_cmp(when[a], when[b])) < 0; });
    } else if (sorts_decoded(idxsort.sort_slot)) {
        // Decoded once per record, not once per comparison.
        std::vector<std::string> keys(idx.recs.size());
        for (size_t i = 0; i < keys.size(); i++) keys[i] = sort_text(idx.recs[i]);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return directed(text_cmp(keys[a], keys[b])) < 0; });
    } else {
        Comparator cmp = comparator_for(idxsort.sort_slot);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return cmp(idx.recs[a], idx.recs[b]) < 0; });
    }
    std::vector<IdxRec> sorted;
    sorted.reserve(idx.recs.size());
    for (uint32_t i : order) sorted.push_back(std::move(idx.recs[i]));
    idx.recs = std::move(sorted);
}

// An empty, "arrival" or index-with-max-0 case counts as in order. Otherwise it checks each
// adjacent pair with the same ordering that idx_sort uses, and returns 0 at the first pair out of
// order.
int idx_sorted(const FolderIndex& idx, std::string_view key) {
    int k = idx_sort_key(key);
    if (k < 0) return 0;
    if (k == 0 || idx.max == 0) return 1;
    if (idxsort.sort_slot == nhead) {
        if (idx.recs.empty()) return 1;
        long long prev = date_of(idx.recs[0]);
        for (size_t i = 1; i < idx.recs.size(); i++) {
            long long cur = date_of(idx.recs[i]);
            if (directed(num_cmp(prev, cur)) > 0) return 0;
            prev = cur;
        }
        return 1;
    }
    if (sorts_decoded(idxsort.sort_slot)) {
        if (idx.recs.empty()) return 1;
        std::string prev = sort_text(idx.recs[0]);
        for (size_t i = 1; i < idx.recs.size(); i++) {
            std::string cur = sort_text(idx.recs[i]);
            if (directed(text_cmp(prev, cur)) > 0) return 0;
            prev = std::move(cur);
        }
        return 1;
    }
    Comparator cmp = comparator_for(idxsort.sort_slot);
    for (size_t i = 1; i < idx.recs.size(); i++)
        if (cmp(idx.recs[i - 1], idx.recs[i]) > 0) return 0;
    return 1;
}

// Writes folder n only when a sort was needed. In that case the result is fld_write's.
int fld_sort_check(int n, std::string_view key) {
    if (idx_sorted(fldst.mainidx, key)) return 1;
    idx_sort(fldst.mainidx, key);
    return fld_write(n);
}
