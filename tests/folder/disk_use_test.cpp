// The user's disk use: a recount adds up the message files themselves, and
// a count that went below zero is put right without a word on the page.
#include <gtest/gtest.h>

#include <string>

#include "folder_ops_fixture.h"
#include "quillpad/folder/folder_ops.h"

namespace {

class DiskUseTest : public FolderOpsTest {
protected:
    void SetUp() override {
        FolderOpsTest::SetUp();
        qlog.pre_ini = false;
    }
    std::string log() { return read_file(root + "/test.log"); }
};

TEST_F(DiskUseTest, RecountAddsUpTheMessageFilesOfEveryFolderAndTheHeldOne) {
    // The index records the server's size of a placeholder; the file is small.
    write_file(fld_msg_path(0, 1), std::string(1500, 'a'));
    const std::string placeholder = "Subject: big\nFernmail_flags: rbody,\n\nleft on the server\n";
    write_file(fld_msg_path(0, 2), placeholder);
    write_file(index_path(0), make_line({"2", "u2", "rbody,"}, 24));
    write_file(fld_msg_path(1, 7), std::string(10, 'b'));
    write_file(fld_msg_path(-1, 3), std::string(300, 'c'));   // held for a supervisor
    write_file(fld_file(0, "m_9.part"), std::string(5000, 'x'));  // not a message file
    write_file(fld_msg_path(5, 4), std::string(999, 'd'));    // a folder without a name
    xu.xdiskuse = 123456789;
    recalc_diskuse();
    EXPECT_EQ(xu.xdiskuse, static_cast<long>(1500 + placeholder.size() + 10 + 300));
}

TEST_F(DiskUseTest, ANegativeCountIsRecountedAndOnlyLogged) {
    write_file(fld_msg_path(0, 1), std::string(2000, 'a'));
    xu.xdiskuse = 100;
    diskuse_sub(500);
    EXPECT_EQ(xu.xdiskuse, 2000);
    EXPECT_NE(log().find("Error: Diskuse negative recalculated"), std::string::npos);
    EXPECT_STREQ(f_error_text(), "");
    EXPECT_EQ(qlog.gsent, 0);  // nothing written to the page
}

}  // namespace
