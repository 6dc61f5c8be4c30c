// Sorting an index by any slot, in either direction, and the sortedness check.
#include <gtest/gtest.h>

#include "folder_fixture.h"

namespace {

// Dates whose order differs from their text order: zones count.
const std::string jan1 = "Mon, 1 Jan 2001 10:00:00 +0000";
const std::string jan2_14utc = "Tue, 2 Jan 2001 09:00:00 -0500";
const std::string jan2_13utc = "2 Jan 2001 13:00:00 GMT";

FolderIndex index_of(int slot, const std::vector<std::string>& values) {
    FolderIndex idx;
    int n = 0;
    for (const std::string& v : values) idx_add(idx, make_rec({{H_ID, std::to_string(++n)}, {slot, v}}));
    return idx;
}

std::vector<std::string> column(const FolderIndex& idx, int slot) {
    std::vector<std::string> out;
    for (const IdxRec& r : idx.recs) out.push_back(r.str(slot));
    return out;
}

struct SortCase {
    const char* key;
    int slot;
    std::vector<std::string> values;
    std::vector<std::string> sorted;
};

}  // namespace

TEST(IndexSort, SortsEachColumnTypeInBothDirections) {
    const SortCase cases[] = {
        // Text: larger first without "-"; A-Z folded; a leading quote skipped.
        {"subject:", H_SUBJECT, {"Apple", "zebra", "\"Mango\"", "apple pie"},
         {"zebra", "\"Mango\"", "apple pie", "Apple"}},
        {"-subject:", H_SUBJECT, {"Apple", "zebra", "\"Mango\"", "apple pie"},
         {"Apple", "apple pie", "\"Mango\"", "zebra"}},
        // Subjects sort as they read: encoded words decoded, any script folded.
        {"-subject:", H_SUBJECT, {"zoo", "=?utf-8?q?Apple?=", "=?utf-8?B?0JHQkA==?=", "ant", "\xd0\xb1\xd0\xb0"},
         {"=?utf-8?B?0JHQkA==?=", "\xd0\xb1\xd0\xb0", "ant", "=?utf-8?q?Apple?=", "zoo"}},
        {"-subject:", H_SUBJECT, {"0 digits", "=?iso-2022-jp?B?GyRCJDMkcyRLJEEkTxsoQg==?="},
         {"=?iso-2022-jp?B?GyRCJDMkcyRLJEEkTxsoQg==?=", "0 digits"}},
        // Bytes of 128 and above come before ASCII.
        {"-from:", H_FROM, {"bob", "\xc3\xa9mile", "Alice"}, {"\xc3\xa9mile", "Alice", "bob"}},
        // Sizes compare as numbers, not as text.
        {"-bytes:", H_BYTES, {"100", "2", "10", "x"}, {"x", "2", "10", "100"}},
        {"bytes:", H_BYTES, {"100", "2", "10", "x"}, {"100", "10", "2", "x"}},
        // Every other slot compares as text, numbers included.
        {"-lines:", H_LINES, {"100", "2", "10"}, {"10", "100", "2"}},
        // Dates: newest first without "-".
        {"datetime", H_DATE, {jan2_13utc, "junk", jan1, jan2_14utc}, {jan2_14utc, jan2_13utc, jan1, "junk"}},
        {"-datetime", H_DATE, {jan2_13utc, "junk", jan1, jan2_14utc}, {"junk", jan1, jan2_13utc, jan2_14utc}},
        {"DateTime", H_DATE, {jan1, jan2_13utc}, {jan2_13utc, jan1}},
        // Sorting by the date slot as text is another matter.
        {"-date:", H_DATE, {jan2_14utc, jan1, jan2_13utc}, {jan2_13utc, jan1, jan2_14utc}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.key);
        FolderIndex idx = index_of(c.slot, c.values);
        EXPECT_EQ(idx_sorted(idx, c.key), 0);
        idx_sort(idx, c.key);
        EXPECT_EQ(column(idx, c.slot), c.sorted);
        EXPECT_EQ(idx_sorted(idx, c.key), 1);
    }
}

TEST(IndexSort, EqualKeysKeepTheirOrder) {
    FolderIndex idx;
    const char* rows[][2] = {{"1", "b"}, {"2", "A"}, {"3", "b"}, {"4", "a"}, {"5", "B"}};
    for (auto& row : rows) idx_add(idx, make_rec({{H_ID, row[0]}, {H_SUBJECT, row[1]}}));
    for (const char* key : {"subject:", "-subject:"}) {
        SCOPED_TRACE(key);
        FolderIndex copy = idx;
        idx_sort(copy, key);
        std::vector<std::string> want = key[0] == '-' ? std::vector<std::string>{"2", "4", "1", "3", "5"}
                                                      : std::vector<std::string>{"1", "3", "5", "2", "4"};
        EXPECT_EQ(column(copy, H_ID), want);
        idx_sort(copy, key);  // sorting again changes nothing
        EXPECT_EQ(column(copy, H_ID), want);
    }
}

TEST(IndexSort, KeysThatSortNothing) {
    FolderIndex idx = index_of(H_SUBJECT, {"b", "c", "a"});
    const std::vector<std::string> arrival = {"b", "c", "a"};
    struct Case {
        const char* key;
        int sorted;
    };
    // An unknown key leaves the order but is never "in order", so the caller
    // writes the index back unchanged; no key means arrival order.
    const Case cases[] = {{"", 1}, {"arrival", 1}, {"-", 1}, {"x-mailer:", 0}, {"-x-mailer:", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        idx_sort(idx, c.key);
        EXPECT_EQ(column(idx, H_SUBJECT), arrival);
        EXPECT_EQ(idx_sorted(idx, c.key), c.sorted);
    }
    FolderIndex never;
    EXPECT_EQ(idx_sorted(never, "subject:"), 1);
    idx_sort(never, "subject:");
    EXPECT_EQ(never.num(), 0);
}

TEST(IndexSort, DirectionAndSlotAreKeptForTheComparators) {
    EXPECT_EQ(idx_sort_key("-bytes:"), 1);
    EXPECT_EQ(idxsort.sort_slot, H_BYTES);
    EXPECT_EQ(idxsort.idx_asc, 0);
    IdxRec small = make_rec({{H_BYTES, "2"}}), big = make_rec({{H_BYTES, "10"}});
    EXPECT_LT(compare_num(small, big), 0);
    EXPECT_GT(compare(small, big), 0);  // as text "2" is after "10"
    EXPECT_EQ(compare_num(big, big), 0);
    EXPECT_EQ(idx_sort_key("datetime"), 1);
    EXPECT_EQ(idxsort.sort_slot, nhead);
    EXPECT_EQ(idxsort.idx_asc, 1);
    EXPECT_EQ(idx_sort_key("nonsense"), -1);
}

using SortedFolder = FolderTest;

TEST_F(SortedFolder, SortedIndexWrittenBackReadsInTheNewOrder) {
    ASSERT_EQ(fld_readxov(0), 1);
    for (const char* s : {"b", "c", "a"}) ASSERT_NE(fld_addxov(message(0, s)), -1);
    ASSERT_EQ(idx_sorted(fldst.mainidx, "-subject:"), 0);
    idx_sort(fldst.mainidx, "-subject:");
    ASSERT_EQ(fld_write(0), 1);
    ASSERT_EQ(fld_readxov(0), 1);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(idx_sorted(fldst.mainidx, "-subject:"), 1);
    EXPECT_EQ(fld_get_id(0), 102);
}

TEST_F(SortedFolder, ListCheckRewritesOnlyAnIndexOutOfOrder) {
    ASSERT_EQ(fld_readxov(0), 1);
    for (const char* s : {"a", "c", "b"}) ASSERT_NE(fld_addxov(message(0, s)), -1);
    struct stat before, after;
    ASSERT_EQ(stat(index_path(0).c_str(), &before), 0);
    ASSERT_EQ(fld_sort_check(0, ""), 1);  // arrival order: nothing to do
    ASSERT_EQ(fld_sort_check(0, "-subject:"), 1);
    ASSERT_EQ(stat(index_path(0).c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // replaced by a rewrite
    EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b", "c"}));

    ASSERT_EQ(fld_readxov(0), 1);
    ASSERT_EQ(fld_sort_check(0, "-subject:"), 1);
    ASSERT_EQ(stat(index_path(0).c_str(), &before), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // already in order: not rewritten
    EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b", "c"}));
}
