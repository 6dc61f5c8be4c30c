// Index files: reading, appending, rewriting, recovery and statistics.
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "folder_fixture.h"

using IndexFile = FolderTest;

// Each subject must come back with tab, CR and LF turned into blanks and cut to `IDX_MAX_VALUE`.
// The ids passed to `message` are replaced by counter numbers starting at 100.
TEST_F(IndexFile, RoundTripKeepsEveryRecordWhateverItsValues) {
    const std::string huge(25000, 's');
    const std::vector<std::pair<const char*, std::string>> subjects = {
        {"plain", "Hello"},
        {"tab inside", "a\tb"},
        {"CR and LF inside", "line1\r\nline2\rline3\n"},
        {"longer than a line may be", huge},
        {"empty", ""},
        {"non-ASCII", "\xc3\xa9t\xc3\xa9"},
    };
    ASSERT_EQ(fld_readxov(3), 1);
    for (size_t i = 0; i < subjects.size(); i++)
        ASSERT_NE(fld_addxov(message(static_cast<int>(i), subjects[i].second)), -1) << subjects[i].first;

    // The first pass reads the lines as appended, then `fld_write` rewrites the file, and the
    // second pass must read the same values.
    for (int pass = 0; pass < 2; pass++) {  // as appended, then as rewritten
        SCOPED_TRACE(pass == 0 ? "appended" : "rewritten");
        ASSERT_EQ(fld_readxov(3), 1);
        ASSERT_EQ(fldst.mainidx.num(), static_cast<int>(subjects.size()));
        for (size_t i = 0; i < subjects.size(); i++) {
            SCOPED_TRACE(subjects[i].first);
            const IdxRec& r = fldst.mainidx.recs[i];
            // The expectation is cut before the blanking, which does not change the length.
            std::string want = subjects[i].second.substr(0, IDX_MAX_VALUE);
            for (char& c : want)
                if (c == '\t' || c == '\r' || c == '\n') c = ' ';
            EXPECT_EQ(r.get(H_SUBJECT), want);
            EXPECT_EQ(r.get(H_ID), std::to_string(100 + i));
            EXPECT_EQ(r.get(H_BYTES), "1000");
            EXPECT_EQ(r.get(H_POPUSER), "alice");
        }
        ASSERT_EQ(fld_write(3), 1);
    }
}

TEST_F(IndexFile, DamagedLinesAreSkippedWithoutHarmToTheirNeighbours) {
    std::string text;
    text += make_line({"1", "u1", "", "<1>", "first"}, 24);
    text += "\n\n";                                               // empty lines
    text += "0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n";          // 13 fields
    // A 3 MB line must be skipped without disturbing the lines around it.
    text += std::string(3 * 1024 * 1024, 'z') + "\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\n";  // 3 MB line
    // A 20,500-character subject is kept, cut to 20,000 characters (checked below).
    text += make_line({"2", "u2", "", "<2>", std::string(20500, 'L')}, 24);  // 20,000+ characters
    text += "x\ty\n";                                             // too few fields
    // The last line has 23 fields and loses its newline below, yet it must still be read.
    text += make_line({"3", "u3", "", "<3>", "last"}, 23);
    text.pop_back();                                              // no line end at the end of the file
    write_file(index_path(0), text);

    ASSERT_EQ(fld_readxov(0), 1);
    ASSERT_EQ(fldst.mainidx.num(), 3);
    EXPECT_EQ(fld_get_id(0), 1);
    EXPECT_EQ(fldst.mainidx.recs[0].get(H_SUBJECT), "first");
    EXPECT_EQ(fld_get_id(1), 2);
    EXPECT_EQ(fldst.mainidx.recs[1].get(H_SUBJECT), std::string(20000, 'L'));
    // In a 24-field line, the last field (f23) is the status slot.
    EXPECT_EQ(fldst.mainidx.recs[1].get(H_STATUS), "f23");
    EXPECT_EQ(fld_get_id(2), 3);
    EXPECT_EQ(fldst.mainidx.recs[2].get(H_SUBJECT), "last");

    // Rewriting keeps exactly those three, one line each.
    ASSERT_EQ(fld_write(0), 1);
    std::string after = read_file(index_path(0));
    // Only the three good records are written back, so the file has exactly three newlines.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3);
    ASSERT_EQ(fld_readxov(0), 1);
    EXPECT_EQ(fldst.mainidx.num(), 3);
}

TEST_F(IndexFile, HoldsAtMost9998Records) {
    std::string text;
    // 10,005 lines are written, and the read must stop at 9,998 records and log E34.
    for (int i = 1; i <= 10005; i++) text += make_line({std::to_string(i)}, 23);
    write_file(index_path(1), text);
    ASSERT_EQ(fld_readxov(1), 1);
    EXPECT_EQ(fldst.mainidx.num(), 9998);
    EXPECT_EQ(fld_get_id(9997), 9998);
    EXPECT_NE(qlog.etext.find("E34: Folder size exceeded 10001  10000"), std::string::npos);

    // An append to a full folder changes neither the file nor the index.
    qlog.etext.clear();
    std::string before = read_file(index_path(1));
    // The append must fail without touching the file, the index or the id counter.
    EXPECT_EQ(fld_addxov(message(1, "one too many")), -1);
    EXPECT_NE(qlog.etext.find("E34: Folder size exceeded 10001  10000"), std::string::npos);
    EXPECT_EQ(read_file(index_path(1)), before);
    EXPECT_EQ(fldst.mainidx.num(), 9998);
    EXPECT_EQ(xu.xnextid, 100);  // no number was used up

    FolderIndex idx;
    // `idx_add` returns the new count, 1 through 9998, then 0 once the index is full.
    for (int i = 0; i < 9998; i++) ASSERT_EQ(idx_add(idx, IdxRec{}), i + 1);
    EXPECT_EQ(idx.max, IDX_CAPACITY);
    EXPECT_EQ(idx_add(idx, IdxRec{}), 0);
    EXPECT_EQ(idx.num(), 9998);
}

TEST_F(IndexFile, AppendWritesAFullLineInAPrivateFile) {
    ASSERT_EQ(fld_readxov(4), 1);
    IdxRec rec = message(0, "hi");
    rec.set(H_STATUS, "RO");
    // The fixture set `xnextid` to 100, so the two appends take 100 and 101.
    EXPECT_EQ(fld_addxov(rec), 100);
    EXPECT_EQ(fld_addxov(message(0, "second")), 101);
    EXPECT_EQ(fldst.mainidx.num(), 2);
    EXPECT_EQ(fld_get_id(1), 101);

    std::string text = read_file(index_path(4));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    // The status value is the last slot of the first line, and every slot ends with a tab.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1).find("RO\t\n") != std::string::npos, true);
    // The index is created readable only by its owner (0600) inside a 0700 folder directory.
    EXPECT_EQ(mode_of(index_path(4)), 0600);
    EXPECT_EQ(mode_of(fld_file(4, "")), 0700);
}

TEST_F(IndexFile, AppendAfterALineCutShortStartsOnANewLine) {
    std::string whole = make_line({"1", "u1", "", "<1>", "kept"}, 24);
    // The file ends in a line cut short with no newline. The append must start a fresh line, and
    // the cut line is dropped on reading.
    write_file(index_path(0), whole + "2\tu2\t\t<2>\tcut sh");
    ASSERT_EQ(fld_readxov(0), 1);
    ASSERT_NE(fld_addxov(message(0, "appended")), -1);
    ASSERT_EQ(fld_readxov(0), 1);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"kept", "appended"}));
}

// A request that dies after appending to an index never writes user.dat, so
// the counter there is behind the numbers the index holds. Whatever the
// counter says, a new record takes a number no record of the folder has,
// and no message file of the folder is taken over.
TEST_F(IndexFile, NewNumbersPassTheIndexAndTheFilesWhenTheCounterIsBehind) {
    struct Case {
        const char* what;
        std::vector<int> held;  // numbers of the records already in the index
        int file;               // a message file without a record, or -1
        int counter;
        int want;
    };
    // The new number passes both the counter and the highest record or orphan file. With records
    // 7, 150 and 3 and the counter at 4, it gives 151. File `m_102` past records 100 and 101 gives
    // 103.
    const Case cases[] = {
        {"counter ahead", {1, 2}, -1, 10, 10},
        {"counter behind the records", {100, 101, 102}, -1, 100, 103},
        {"records out of order", {7, 150, 3}, -1, 4, 151},
        {"a file past the records", {100, 101}, 102, 100, 103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folder 6 is removed per case so no records or files carry over.
        std::filesystem::remove_all(fld_file(6, ""));
        std::string text;
        for (int id : c.held) text += make_line({std::to_string(id), "old" + std::to_string(id)}, 24);
        write_file(index_path(6), text);
        if (c.file >= 0) write_file(fld_file(6, "m_" + std::to_string(c.file) + ".dat"), "orphan\n");
        xu.xnextid = c.counter;
        ASSERT_EQ(fld_readxov(6), 1);
        EXPECT_EQ(fld_addxov(message(0, "new")), c.want);
        EXPECT_EQ(fld_addxov(message(0, "newer")), c.want + 1);  // the next one too
        // The counter ends two past the first new number, after both appends.
        EXPECT_EQ(xu.xnextid, c.want + 2);
    }
}

// A move copies the message file under the new number before the index line
// is written; a copy that fails leaves the index as it was.
TEST_F(IndexFile, AppendRunsItsStepBeforeTheLineAndStopsWhenItFails) {
    ASSERT_EQ(fld_readxov(5), 1);
    ASSERT_NE(fld_addxov(message(0, "first")), -1);
    const std::string before = read_file(index_path(5));
    std::vector<int> asked;
    // The step receives the chosen id before any line is written. Returning false makes the append
    // return -1 with file and index unchanged.
    EXPECT_EQ(fld_addxov(message(0, "refused"), [&](int id) {
        asked.push_back(id);
        EXPECT_EQ(read_file(index_path(5)), before);  // not yet written
        return false;
    }), -1);
    EXPECT_EQ(read_file(index_path(5)), before);
    EXPECT_EQ(fldst.mainidx.num(), 1);
    int id = fld_addxov(message(0, "taken"), [&](int n) {
        asked.push_back(n);
        return true;
    });
    // The refused attempt was still handed a number not held by the existing record, and the
    // accepted call returns the id its step saw.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(id, asked[1]);
    EXPECT_NE(asked[0], fld_get_id(0));
    ASSERT_EQ(fld_readxov(5), 1);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"first", "taken"}));
}

TEST_F(IndexFile, AppendRefusesTheSameMessageTwice) {
    // The index holds message 1 (identity "uidl1", "<m1@x>", pop.example, alice),
    // or with old_mid set, that Message-ID and the identity "zz".
    struct Case {
        const char* name;
        std::string uidl, mid, host, user;  // of the new record; "-" leaves the slot unset
        bool added;
        const char* old_mid = nullptr;
    };
    // A record counts as the same message when identity (or its absence), Message-ID, host and
    // user match; a missing host or user still matches. A duplicate is refused, and the existing
    // record gets "rkeep,". An empty Message-ID on both sides, with different identities, is not a
    // duplicate.
    const Case cases[] = {
        {"same identity, id, host and user", "uidl1", "<m1@x>", "pop.example", "alice", false},
        {"no identity, same id", "-", "<m1@x>", "pop.example", "alice", false},
        {"no POP3 user", "uidl1", "<m1@x>", "pop.example", "-", false},
        {"no POP3 host", "uidl1", "<m1@x>", "-", "alice", false},
        {"other identity", "other", "<m1@x>", "pop.example", "alice", true},
        {"other Message-ID", "uidl1", "<other@x>", "pop.example", "alice", true},
        {"other POP3 host", "uidl1", "<m1@x>", "pop2.example", "alice", true},
        {"other POP3 user", "uidl1", "<m1@x>", "pop.example", "bob", true},
        {"empty Message-ID on both", "-", "", "pop.example", "alice", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(fld_file(0, ""));
        fldst = FolderState{};
        ASSERT_EQ(fld_readxov(0), 1);
        IdxRec old = message(1, "first");
        if (c.old_mid) {
            old.set(H_MESSAGE_ID, c.old_mid);
            old.set(H_X_UIDL, "zz");
        }
        // The old record is put in memory only, so the file ends up non-empty only when the new
        // record is appended.
        idx_add(fldst.mainidx, old);
        IdxRec rec = make_rec({{H_SUBJECT, "new"}});
        const std::pair<int, std::string> slots[] = {
            {H_X_UIDL, c.uidl}, {H_MESSAGE_ID, c.mid}, {H_POPHOST, c.host}, {H_POPUSER, c.user}};
        for (const auto& [slot, value] : slots)
            if (value != "-") rec.set(slot, value);
        int id = fld_addxov(rec);
        EXPECT_EQ(id != -1, c.added);
        EXPECT_EQ(fldst.mainidx.num(), c.added ? 2 : 1);
        EXPECT_EQ(fldst.mainidx.recs[0].has_flag("rkeep,"), !c.added);
        EXPECT_EQ(exists(index_path(0)) && !read_file(index_path(0)).empty(), c.added);
    }
}

TEST_F(IndexFile, AppendFailsCleanlyWhenTheIndexCannotBeOpened) {
    ASSERT_EQ(fld_readxov(2), 1);
    std::filesystem::remove(index_path(2));
    // With a directory where the index file belongs, the append must fail with E35 and leave the
    // in-memory index empty.
    std::filesystem::create_directory(index_path(2));  // a directory where the file belongs
    EXPECT_EQ(fld_addxov(message(0, "x")), -1);
    EXPECT_NE(qlog.etext.find("E35: Could not create"), std::string::npos);
    EXPECT_EQ(fldst.mainidx.num(), 0);
}

TEST_F(IndexFile, RewriteDropsDeletedRecordsAndTheStatusSlot) {
    // Runs once without and once with `I_EXTENDED_INDEX`. Only the extended form keeps the status
    // slot when rewriting.
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended_index" : "plain");
        ini_set(I_EXTENDED_INDEX, extended ? "true" : "");
        fldst = FolderState{};
        ASSERT_EQ(fld_readxov(5), 1);
        for (int i = 0; i < 3; i++) {
            IdxRec r = message(0, "s" + std::to_string(i));
            r.set(H_STATUS, "RO");
            ASSERT_NE(fld_addxov(r), -1);
        }
        // `fld_delrec` only marks the record "deleted,". The rewrite drops it and must leave no
        // temporary file behind.
        ASSERT_EQ(fld_delrec(1), 1);
        EXPECT_EQ(fldst.mainidx.recs[1].get(H_FLAGS), "deleted,");
        EXPECT_EQ(fldst.mainidx.num(), 3);  // stays in memory until the next read
        ASSERT_EQ(fld_write(5), 1);
        EXPECT_FALSE(exists(fld_file_new(5)));
        EXPECT_EQ(mode_of(index_path(5)), 0600);
        ASSERT_EQ(fld_readxov(5), 1);
        EXPECT_EQ(subjects(), (std::vector<std::string>{"s0", "s2"}));
        EXPECT_EQ(fldst.mainidx.recs[0].get(H_STATUS), extended ? "RO" : "");
        std::filesystem::remove_all(fld_file(5, ""));
    }
}

TEST_F(IndexFile, FailedRewriteLeavesTheOldIndex) {
    ASSERT_EQ(fld_readxov(6), 1);
    ASSERT_NE(fld_addxov(message(0, "safe")), -1);
    std::string before = read_file(index_path(6));
    fld_delrec(0);

    // The temporary file cannot be made.
    std::filesystem::create_directory(fld_file_new(6));
    EXPECT_EQ(fld_write(6), 0);
    EXPECT_NE(qlog.etext.find("E35: Could not create"), std::string::npos);
    EXPECT_EQ(read_file(index_path(6)), before);
    std::filesystem::remove(fld_file_new(6));

    // The rename cannot replace the index: the temporary file goes, the index stays.
    qlog.etext.clear();
    // The index is moved aside and replaced by a non-empty directory, so the rename over it fails.
    // The temporary file must then be removed.
    std::filesystem::rename(index_path(6), fld_file(6, "keep.dat"));
    std::filesystem::create_directories(index_path(6) + "/busy");
    EXPECT_EQ(fld_write(6), 0);
    EXPECT_FALSE(exists(fld_file_new(6)));
    EXPECT_NE(qlog.etext.find("Could not write index"), std::string::npos);
}

TEST_F(IndexFile, AnIndexThatIsADirectoryIsAReadError) {
    std::filesystem::create_directories(index_path(7));
    // A directory as the index makes both the read and the statistics return 0.
    EXPECT_EQ(fld_readxov(7), 0);
    EXPECT_NE(qlog.etext.find("reading index for folder"), std::string::npos);
    Fld_stats st;
    EXPECT_EQ(fld_read_stats(7, st), 0);
}

TEST_F(IndexFile, MissingIndexIsRecoveredFromAnInterruptedRewrite) {
    struct Case {
        const char* name;
        long pid;          // writer of the temporary file
        bool recovered;
    };
    // The temporary file name carries its writer's pid. It is taken over when that is this process
    // or one that is gone. The file written for pid 1, a process that stays running on Unix, is
    // left alone.
    const Case cases[] = {
        {"this process", static_cast<long>(getpid()), true},
        {"a process that is gone", 2147480000L, true},
        {"a process still running", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(fld_file(0, ""));
        fldst = FolderState{};
        std::string tmp = fld_file(0, "index" + std::to_string(c.pid) + ".tmp");
        write_file(tmp, make_line({"1", "u1", "", "<1>", "one"}, 23) + make_line({"2", "u2", "", "<2>", "two"}, 23));
        ASSERT_EQ(fld_readxov(0), 1);
        EXPECT_EQ(fldst.mainidx.num(), c.recovered ? 2 : 0);
        // In every case an index exists afterwards, empty when nothing was recovered, and later
        // appends go into it.
        EXPECT_TRUE(exists(index_path(0)));
        EXPECT_EQ(exists(tmp), !c.recovered);
        // Later appends land in the recovered index.
        ASSERT_NE(fld_addxov(message(0, "three")), -1);
        ASSERT_EQ(fld_readxov(0), 1);
        EXPECT_EQ(fldst.mainidx.num(), c.recovered ? 3 : 1);
    }
}

TEST_F(IndexFile, MissingIndexBesideMessageFilesIsRebuilt) {
    // `static`, so the capture-less lambda given to `fld_hooks.rebuild` can record which folder it
    // was called for.
    static int rebuilt = -1;
    write_file(fld_file(2, "m_7.dat"), "Subject: x\n\nbody\n");

    // Without a rebuilder the folder reads empty and no empty index hides the files.
    ASSERT_EQ(fld_readxov(2), 1);
    EXPECT_EQ(fldst.mainidx.num(), 0);
    EXPECT_FALSE(exists(index_path(2)));

    fld_hooks.rebuild = [](int folder) -> long {
        rebuilt = folder;
        idx_free(fldst.mainidx);
        idx_add(fldst.mainidx, make_rec({{H_ID, "7"}, {H_SUBJECT, "x"}}));
        // The hook builds the one record, writes it, and returns -1 if writing fails. The read
        // then uses the rebuilt index and makes folder 2 current.
        return fld_write(folder) ? 18 : -1;
    };
    ASSERT_EQ(fld_readxov(2), 1);
    EXPECT_EQ(rebuilt, 2);
    ASSERT_EQ(fldst.mainidx.num(), 1);
    EXPECT_EQ(fld_get_id(0), 7);
    EXPECT_EQ(fldst.curfld, 2);

    // A folder without messages just gets an empty index.
    rebuilt = -1;
    // Folder 8 has no message files, so no rebuild is asked for and an empty private index is
    // created.
    ASSERT_EQ(fld_readxov(8), 1);
    EXPECT_EQ(rebuilt, -1);
    EXPECT_TRUE(exists(index_path(8)));
    EXPECT_EQ(mode_of(index_path(8)), 0600);
    EXPECT_EQ(mode_of(fld_file(8, "")), 0700);
}

TEST_F(IndexFile, StatisticsCountWithoutTouchingTheCurrentIndex) {
    std::string text;
    text += make_line({"1", "u", "read,", "<1>", "s", "f", "1", "t", "d", "c", "p", "h", "0", "u", "2048"}, 24);
    text += make_line({"2", "u", "unseen,", "<2>", "s", "f", "1", "t", "d", "c", "p", "h", "0", "u", "1024"}, 24);
    // The expected figures fit the data: sizes 2048, 1024 and the unreadable "abc" as 0, divided
    // by 1024, give 3. Only the second record lacks "read,", and two carry "unseen,". The short
    // line is not counted.
    text += make_line({"3", "u", "read,unseen,", "<3>", "s", "f", "1", "t", "d", "c", "p", "h", "0", "u", "abc"}, 23);
    text += "short\tline\n";
    write_file(index_path(9), text);

    // Folder 1 is made current with one record, and counting folder 9 must leave it untouched.
    ASSERT_EQ(fld_readxov(1), 1);
    ASSERT_NE(fld_addxov(message(0, "current")), -1);
    Fld_stats st;
    ASSERT_EQ(fld_read_stats(9, st), 1);
    EXPECT_EQ(st.msgs, 3);
    EXPECT_EQ(st.size, 3);  // (2048 + 1024 + 0) / 1024
    EXPECT_EQ(st.unread, 1);
    EXPECT_EQ(st.nnew, 2);
    EXPECT_EQ(fldst.curfld, 1);
    EXPECT_EQ(fldst.mainidx.num(), 1);

    // A folder without an index reads as empty, and now has one.
    ASSERT_EQ(fld_read_stats(10, st), 1);
    EXPECT_EQ(st.msgs, 0);
    EXPECT_TRUE(exists(index_path(10)));
}

// Statistics right after reading a folder come from that read; any change to
// the file since (an append, a rewrite, a copy put in its place) is seen.
TEST_F(IndexFile, StatisticsAfterAReadFollowEveryChangeOfTheFile) {
    std::string text;
    text += make_line({"1", "u", "read,", "<1>", "s", "f", "1", "t", "d", "c", "p", "h", "0", "u", "2048"}, 24);
    text += make_line({"2", "u", "unseen,", "<2>", "s", "f", "1", "t", "d", "c", "p", "h", "0", "u", "1024"}, 24);
    write_file(index_path(0), text);
    struct Step {
        const char* name;
        std::function<void()> change;
        int msgs, unread, nnew;
    } steps[] = {
        {"as read", [] {}, 2, 1, 1},
        {"appended", [&] { ASSERT_NE(fld_addxov(message(0, "third")), -1); }, 3, 2, 1},
        {"rewritten", [] { fldst.mainidx.recs[1].set(H_FLAGS, "read,"); ASSERT_EQ(fld_write(0), 1); }, 3, 1, 0},
        {"replaced by another process",
         [&] { write_file(index_path(0), text + make_line({"9", "u", "unseen,", "<9>", "s", "f", "1", "t", "d", "c",
                                                           "p", "h", "0", "u", "0"}, 24)); },
         3, 2, 2},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_EQ(fld_readxov(0), 1);
        st.change();
        Fld_stats got;
        ASSERT_EQ(fld_read_stats(0, got), 1);
        EXPECT_EQ(got.msgs, st.msgs);
        EXPECT_EQ(got.unread, st.unread);
        EXPECT_EQ(got.nnew, st.nnew);
    }
    // Read right after the read: the figures a fresh count gives.
    ASSERT_EQ(fld_readxov(0), 1);
    Fld_stats memo, fresh;
    ASSERT_EQ(fld_read_stats(0, memo), 1);
    // Invalidating the memo forces a recount from the file, which must give the same four figures
    // as the memo.
    fldst.stats_memo.valid = false;
    ASSERT_EQ(fld_read_stats(0, fresh), 1);
    EXPECT_EQ(memo.msgs, fresh.msgs);
    EXPECT_EQ(memo.size, fresh.size);
    EXPECT_EQ(memo.unread, fresh.unread);
    EXPECT_EQ(memo.nnew, fresh.nnew);
}

TEST_F(IndexFile, HeldFolderLivesInItsOwnDirectory) {
    ASSERT_EQ(fld_readxov(-1), 1);
    ASSERT_NE(fld_addxov(message(0, "held")), -1);
    // Folder -1, the held folder, keeps its index under a "held" directory.
    EXPECT_NE(index_path(-1).find("/held/index.dat"), std::string::npos);
    EXPECT_TRUE(exists(index_path(-1)));
}

TEST_F(IndexFile, RewriteKeepsUnchangedLinesAsReadCutOrPaddedToTheSlotsWritten) {
    // Lines that no request changed go back out as they were read, with the
    // slot count a rewrite writes; the changed one is rebuilt from its slots.
    struct Case {
        const char* name;
        std::string line;      // as found in the file
        std::string rewritten; // without extended_index
        std::string extended;  // with it
    };
    const std::string l24 = make_line({"1", "u1", "read,"}, 24);
    const std::string l23 = make_line({"2", "u2", "read,"}, 23);
    const std::string l14 = "3\tu3\tread,\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\n";
    const std::string l30 = make_line({"4", "u4", "read,"}, 30);
    // Unchanged lines are padded or cut to 23 slots, or 24 with `extended_index`. In the extended
    // form a status slot is added or kept. A CR inside a slot becomes a blank in both forms.
    const Case cases[] = {
        {"24 slots lose the status slot", l24, make_line({"1", "u1", "read,"}, 23), l24},
        {"23 slots stay as they are", l23, l23, l23.substr(0, l23.size() - 1) + "\t\n"},
        {"14 fields are padded", l14, l14.substr(0, l14.size() - 1) + std::string(10, '\t') + "\n",
         l14.substr(0, l14.size() - 1) + std::string(11, '\t') + "\n"},
        {"fields past the slots are dropped", l30, make_line({"4", "u4", "read,"}, 23), make_line({"4", "u4", "read,"}, 24)},
        {"a CR inside a slot becomes a blank", "5\tu5\tread,\ta\rb\t" + make_line({}, 20),
         "5\tu5\tread,\ta b\t" + make_line({}, 19), "5\tu5\tread,\ta b\t" + make_line({}, 20)},
    };
    for (bool extended : {false, true}) {
        ini_set(I_EXTENDED_INDEX, extended ? "true" : "false");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (extended ? ", extended" : ""));
            // The second line gets a new subject, so it is rebuilt from its slots rather than
            // copied as read.
            const std::string changed = make_line({"9", "u9", "unseen,", "<9>", "old"}, 24);
            write_file(index_path(2), c.line + changed);
            ASSERT_EQ(fld_readxov(2), 1);
            ASSERT_EQ(fldst.mainidx.num(), 2);
            fldst.mainidx.recs[1].set(H_SUBJECT, "new");
            ASSERT_EQ(fld_write(2), 1);
            std::string want_changed = make_line({"9", "u9", "unseen,", "<9>", "new"}, extended ? 24 : 23);
            EXPECT_EQ(read_file(index_path(2)), (extended ? c.extended : c.rewritten) + want_changed);
        }
    }
}

TEST_F(IndexFile, RecordsOutliveTheIndexTheyWereReadFrom) {
    write_file(index_path(0), make_line({"1", "u1", "read,", "<1>", "kept"}, 24));
    ASSERT_EQ(fld_readxov(0), 1);
    IdxRec copy = fldst.mainidx.recs[0];
    // The view from `get` must stay readable after the index is freed, another folder is read, and
    // the copy splits its line.
    std::string_view flags = copy.get(H_FLAGS);  // a view into the line as read
    idx_free(fldst.mainidx);
    ASSERT_EQ(fld_readxov(1), 1);
    EXPECT_EQ(copy.get(H_SUBJECT), "kept");  // splits the line
    EXPECT_EQ(flags, "read,");               // still readable after the split
    copy.set(H_FLAGS, "deleted,");
    EXPECT_EQ(copy.get(H_ID), "1");
    EXPECT_EQ(copy.get(H_FLAGS), "deleted,");
}
