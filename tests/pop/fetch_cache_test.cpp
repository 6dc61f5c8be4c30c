// Rebuilding an index from message files, and the message buffer that the
// readers walk line by line.
#include "pop/fetch_fixture.h"

using namespace fetch_test;

namespace {

// Fixture for tests that write message files straight into a folder's directory and then rebuild
// or read the folder from them.
class FetchRebuild : public FetchArea {
protected:
    // The file goes to dir(folder) + name, which is the folder path with the index file name cut
    // off; create_dir is called on the same file's path before spit writes it.
    void put(int folder, const std::string& name, const std::string& text) {
        create_dir(fld_file(folder, name));
        spit(dir(folder) + name, text);
    }
};

TEST_F(FetchRebuild, RecordsComeFromTheFilesAndPlaceholdersAreDropped) {
    // Fernmail_flags follows the 600 'z' on the same line, so it belongs to the X-Long header;
    // record 21 below expects empty flags and subject "kept".
    const std::string long_head = "X-Long: " + std::string(600, 'z') + "Fernmail_flags: rbody,\nSubject: kept\n\nbody\n";
    put(1, "m_3.dat", "Subject: plain\nFrom: a@example.test\nMessage-ID: <p@x>\n\nbody\n");
    put(1, "m_7.dat", "X-UIDL: own-id\nFernmail_flags: read,\nSubject: flagged\n\nbody\n");
    // A body-less placeholder carrying rbody: the rebuild deletes its file and writes no record,
    // while m_20 has the same flag with a real body and is kept.
    put(1, "m_9.dat", "Subject: gone\nFernmail_flags: rbody,\n\nHeaders only body has been left on the server.\n");
    put(1, "m_12.dat", "Date: Mon, 1 Jan 2024 10:00:00 +0000\n\nno subject\n");
    put(1, "m_15.dat", "\nno headers at all\n");
    put(1, "m_20.dat", "Received: from a\nFernmail_flags: rbody,\nSubject: real mail\n\nbody\n");
    put(1, "m_21.dat", long_head);
    // Not named like a message file, so it never becomes a record.
    put(1, "notes.txt", "not a message\n");
    // Ends at 22 after the rebuild: one past the highest id found (21), starting from 4.
    xu.xnextid = 4;

    long total = fld_idx_rebuild(1);
    EXPECT_GT(total, 0);
    EXPECT_FALSE(std::filesystem::exists(dir(1) + "m_9.dat"));
    auto recs = fldst.mainidx.recs;
    struct Want {
        int id;
        const char* uidl;
        const char* subject;
        const char* flags;
    };
    // Records come in id order. When X-UIDL is missing, uidl falls back to Message-ID (3), then
    // Date (12), then the id as text (15, 20, 21). A missing Subject becomes "(no subject)".
    const Want want[] = {
        {3, "<p@x>", "plain", ""},
        {7, "own-id", "flagged", "read,"},
        {12, "Mon, 1 Jan 2024 10:00:00 +0000", "(no subject)", ""},
        {15, "15", "(no subject)", ""},
        {20, "20", "real mail", "rbody,"},
        {21, "21", "kept", ""},
    };
    ASSERT_EQ(recs.size(), std::size(want));
    long sum = 0;
    for (size_t i = 0; i < recs.size(); i++) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(id_of(recs[i]), want[i].id);
        EXPECT_EQ(recs[i].str(H_X_UIDL), want[i].uidl);
        EXPECT_EQ(recs[i].str(H_MESSAGE_ID).empty(), false);
        EXPECT_EQ(recs[i].str(H_SUBJECT), want[i].subject);
        EXPECT_EQ(recs[i].str(H_FLAGS), want[i].flags);
        EXPECT_EQ(recs[i].str(H_REMOTE), "0");
        EXPECT_EQ(recs[i].str(H_POPUSER), "alice");
        sum += std::stol(recs[i].str(H_BYTES));
    }
    // The rebuild's return value is the sum of every record's byte count.
    EXPECT_EQ(total, sum);
    EXPECT_EQ(xu.xnextid, 22);
}

TEST_F(FetchRebuild, AReaderThatFindsNoIndexRebuildsIt) {
    fetch_hooks_install();
    put(0, "m_1.dat", "Subject: one\n\nx\n");
    put(0, "m_2.dat", "Subject: two\n\ny\n");
    // No index.dat exists yet, so this read has to rebuild the index and write it to disk.
    ASSERT_EQ(fld_readxov(0), 1) << f_error_text();
    ASSERT_EQ(fldst.mainidx.num(), 2);
    EXPECT_EQ(fldst.mainidx.recs[1].str(H_SUBJECT), "two");
    EXPECT_TRUE(std::filesystem::exists(fld_file(0, "index.dat")));
}

TEST_F(FetchRebuild, RebuildingEveryFolderNamesFoldersAndSetsTheDiskUse) {
    put(0, "m_1.dat", "Subject: one\n\nx\n");
    put(4, "m_2.dat", "Subject: two\n\nyy\n");
    xu.xdiskuse = 999999;
    ASSERT_EQ(fld_rebuild_all(), 1) << f_error_text();
    EXPECT_EQ(xu.xfld_name[4], "folder 4");
    EXPECT_EQ(xu.nxfld, 5);
    // The stale 999999 is replaced by the total size of both files: 16 + 17 = 33 bytes.
    EXPECT_EQ(xu.xdiskuse, static_cast<long>(std::string("Subject: one\n\nx\nSubject: two\n\nyy\n").size()));
    ASSERT_EQ(fld_readxov(4), 1);
    EXPECT_EQ(fldst.mainidx.num(), 1);
}

// Each case is read twice; get_line_rewind must replay the same lines, and get_line keeps
// returning null once the lines run out.
TEST(MessageBuffer, LinesAsTheReadersSeeThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"bare lf", "a\nb\n", {"a", "b"}},
        {"bare cr keeps the next character", "a\rb\r\n", {"a", "b"}},
        {"rest without end once", "a\r\nlast", {"a", "last"}},
        {"leading lf skipped", "\nx\r\n", {"x"}},
        {"empty lines", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"long line cut", std::string(3000, 'q') + "\r\nz\r\n", {std::string(2047, 'q'), "z"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        get_line_reset();
        msg_add(c.text);
        for (int pass = 0; pass < 2; pass++) {
            std::vector<std::string> got;
            while (const char* l = get_line()) got.push_back(l);
            EXPECT_EQ(got, c.lines);
            EXPECT_EQ(get_line(), nullptr);
            get_line_rewind();
        }
    }
    // Clears the buffer so later tests start with no lines.
    get_line_reset();
}

TEST_F(FetchRebuild, LoadingAFileGivesItsLinesWithCrLf) {
    std::string text = "Subject: s\n\n" + std::string(1200, 'w') + "\nend";
    put(0, "m_5.dat", text);
    ASSERT_EQ(get_item(0, 5), 1);
    // Every LF becomes CRLF; the last line has no end and gains none, and the 1200-byte line stays
    // whole.
    EXPECT_EQ(msgbuf.text, "Subject: s\r\n\r\n" + std::string(1200, 'w') + "\r\nend");
    // Item 6 has no file: get_item returns 0 and leaves an error text.
    EXPECT_EQ(get_item(0, 6), 0);
    EXPECT_NE(std::string(f_error_text()).find("Can't read item file"), std::string::npos);
}

}  // namespace
