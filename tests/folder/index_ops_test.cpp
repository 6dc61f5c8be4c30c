// Record operations on the current index, folder lookup by name, the stack.
#include <gtest/gtest.h>

#include "folder_fixture.h"

using IndexOps = FolderTest;

TEST_F(IndexOps, RecordAccessAndDeletion) {
    // A return of 1 means folder 0's index is now the current index in fldst.mainidx.
    ASSERT_EQ(fld_readxov(0), 1);
    for (const char* s : {"a", "b", "c"}) ASSERT_NE(fld_addxov(message(0, s)), -1);
    fldst.mainidx.recs[1].set(H_REMOTE, "1");

    // The three added records hold IDs 100, 101 and 102 in positions 0 to 2.
    EXPECT_EQ(fld_findid(101), 1);
    EXPECT_EQ(fld_findid(999), -1);
    EXPECT_EQ(fld_get_id(2), 102);
    EXPECT_EQ(fld_get_uidl(0), "uidl0");
    EXPECT_EQ(fld_get_pophost(0), "pop.example");
    EXPECT_EQ(fld_get_popuser(0), "alice");
    EXPECT_EQ(fld_get_remote(1), 1);
    EXPECT_EQ(fld_get_remote(0), 0);
    // Both -1 and 3, one past the last of three records, are out of range. Every accessor returns
    // its empty value, and delete reports E38.
    for (int bad : {-1, 3}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fld_getrec(bad), nullptr);
        EXPECT_EQ(fld_get_id(bad), -1);
        EXPECT_EQ(fld_get_uidl(bad), "");
        EXPECT_EQ(fld_get_remote(bad), 0);
        // The log is cleared first, so the find below matches only this delete's message.
        qlog.etext.clear();
        EXPECT_EQ(fld_delrec(bad), 0);
        EXPECT_NE(qlog.etext.find("E38: Delete past end of folder"), std::string::npos);
        EXPECT_EQ(fld_killrec(bad), 0);
    }

    // Killing record 0 shifts the later records down, so ID 102 moves from position 2 to 1.
    ASSERT_EQ(fld_killrec(0), 1);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(fld_findid(102), 1);
}

TEST_F(IndexOps, MarkKeepFlagsEveryRecordOfTheMessageId) {
    ASSERT_EQ(fld_readxov(0), 1);
    IdxRec a = message(1, "a"), b = message(2, "b"), c = message(3, "c");
    b.set(H_MESSAGE_ID, "<m1@x>");
    b.set(H_FLAGS, "rkeep,read,");
    c.set(H_MESSAGE_ID, "");
    for (IdxRec* r : {&a, &b, &c}) idx_add(fldst.mainidx, *r);
    // Marking record 0 adds "rkeep," to each record sharing its Message-ID. Record 1 already holds
    // the flag, so it is not added twice.
    fld_mark_keep(fldst.mainidx.recs[0]);
    EXPECT_EQ(fldst.mainidx.recs[0].get(H_FLAGS), "rkeep,new,");
    EXPECT_EQ(fldst.mainidx.recs[1].get(H_FLAGS), "rkeep,read,");
    EXPECT_EQ(fldst.mainidx.recs[2].get(H_FLAGS), "new,");
    fld_mark_keep(fldst.mainidx.recs[2]);  // an empty Message-ID matches nothing
    EXPECT_EQ(fldst.mainidx.recs[2].get(H_FLAGS), "new,");
}

TEST_F(IndexOps, FindFolderByNameExactThenWithoutCase) {
    EXPECT_EQ(fld_find("Work"), -1);  // no folders yet
    const char* names[] = {"Inbox", "Trash Can", "", "trash can", "Work", "Old"};
    for (size_t i = 0; i < std::size(names); i++) xu.xfld_name[i] = names[i];
    xu.nxfld = 5;  // "Old" lies past the count
    struct Case {
        const char* name;
        int found;
    };
    // An exact match wins before any case-folded match, so "trash can" finds 3, not 1. Prefixes do
    // not match, and an empty name finds nothing despite the empty slot 2.
    const Case cases[] = {{"Trash Can", 1}, {"trash can", 3}, {"TRASH CAN", 1}, {"work", 4},
                          {"Wor", -1},      {"", -1},         {"Old", -1}};
    for (const Case& c : cases) EXPECT_EQ(fld_find(c.name), c.found) << c.name;
}

TEST_F(IndexOps, StackSavesOneIndexAndItsFolder) {
    ASSERT_EQ(fld_readxov(1), 1);
    ASSERT_NE(fld_addxov(message(0, "source")), -1);
    // Popping with nothing pushed returns 0 and changes nothing.
    EXPECT_EQ(fld_pop(), 0);

    ASSERT_EQ(fld_push(), 1);
    EXPECT_EQ(fldst.mainidx.num(), 0);
    // A second push returns 0 without replacing the saved index, so the later pop still restores
    // folder 1.
    EXPECT_EQ(fld_push(), 0);  // one level only: the saved index is kept
    ASSERT_EQ(fld_readxov(2), 1);
    ASSERT_NE(fld_addxov(message(0, "copied")), -1);
    ASSERT_EQ(fld_pop(), 1);

    EXPECT_EQ(fldst.curfld, 1);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"source"}));
    // A write after the pop goes to the restored folder, not the other one.
    ASSERT_EQ(fld_write(fldst.curfld), 1);
    // Rereading folder 2 shows only its own record, so the write after the pop went to folder 1's
    // file.
    ASSERT_EQ(fld_readxov(2), 1);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"copied"}));
}
