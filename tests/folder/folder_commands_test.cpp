// Moves, copies, deletes, the trash and folder management, including the
// faults: a move never loses a message, and a full folder table changes nothing.
#include <unistd.h>

#include "folder_ops_fixture.h"

namespace {

using FolderCmdTest = FolderOpsTest;

// Puts `name` in slot `n` and raises `nxfld` to `n + 1` only when it is lower, so a folder past
// the current count becomes reachable while a lower slot never shrinks the count; with `nxfld` at
// 3, slot 5 gives 6.
void add_folder_named(int n, const char* name) {
    xu.xfld_name[static_cast<size_t>(n)] = name;
    if (xu.nxfld < n + 1) xu.nxfld = n + 1;
}

// Two of four inbox messages are selected for folder 3. The disk-use total starts at 0 and must
// end at 0, because each copy into the destination is matched by a removal from the source.
TEST_F(FolderCmdTest, MoveSelectionFilesMessagesAndKeepsDiskUse) {
    add_folder_named(3, "Work");
    auto ids = seed(0, 4);
    xu.xdiskuse = 0;
    form_put("fld", "0");
    form_put("dstfld", "3");
    select({ids[0], ids[2]});
    page([] { r_movesel(); });
    EXPECT_EQ(count_in(0), 2);
    ASSERT_EQ(count_in(3), 2);
    // `count_in(3)` left folder 3 as the loaded index, so this loop checks the destination's
    // records: each has its file under folder 3 and keeps `H_REMOTE` at "0".
    for (const IdxRec& r : fldst.mainidx.recs) {
        EXPECT_TRUE(exists(fld_msg_path(3, atoi(r.str(H_ID).c_str()))));
        EXPECT_EQ(r.str(H_REMOTE), "0");
    }
    // `ids[0]` was selected and its file is gone from the inbox. `ids[1]` was not selected and
    // stays.
    EXPECT_FALSE(exists(fld_msg_path(0, ids[0])));
    EXPECT_TRUE(exists(fld_msg_path(0, ids[1])));
    EXPECT_EQ(xu.xdiskuse, 0);  // two copies in, two removals out
    EXPECT_TRUE(g.ui_changed);
    EXPECT_STREQ(var_find("done_msg"), "2 messages moved to Work");
}

// The destination cannot take the message: its folder directory is a file.
// The source keeps every message.
TEST_F(FolderCmdTest, MoveToUnwritableDestinationLosesNothing) {
    // The folder-3 directory is swapped for a plain file, so nothing can be created beneath it and
    // every copy into the destination fails.
    add_folder_named(3, "Blocked");
    auto ids = seed(0, 2);
    // `fld_file(3, "x")` is only used to find the folder directory through its parent path.
    std::filesystem::path dir3 = std::filesystem::path(fld_file(3, "x")).parent_path();
    std::filesystem::remove_all(dir3);
    write_file(dir3.string(), "not a directory");
    form_put("fld", "0");
    form_put("dstfld", "3");
    select(ids);
    std::string out = page([] { r_movesel(); });
    // The page templates print the error text inside brackets, so "[E" shows a non-empty error
    // starting with E.
    EXPECT_NE(out.find("[E"), std::string::npos) << out;  // the error is on the page
    EXPECT_EQ(count_in(0), 2);
    for (int id : ids) EXPECT_TRUE(exists(fld_msg_path(0, id)));
}

// A message file that cannot be copied: the destination drops the line it
// had appended, and the source keeps the message.
TEST_F(FolderCmdTest, FailedFileCopyLeavesNoLineInTheDestination) {
    // Deleting the first message's file makes only that copy fail. The destination must end with
    // just the second message (subject s1), and the source must keep only the first.
    add_folder_named(3, "Work");
    auto ids = seed(0, 2);
    std::filesystem::remove(fld_msg_path(0, ids[0]));
    form_put("fld", "0");
    form_put("dstfld", "3");
    select(ids);
    std::string out = page([] { r_movesel(); });
    EXPECT_NE(out.find("Could not copy file"), std::string::npos) << out;
    ASSERT_EQ(count_in(3), 1);
    EXPECT_EQ(fldst.mainidx.recs[0].str(H_SUBJECT), "s1");
    ASSERT_EQ(count_in(0), 1);
    // `count_in(0)` has just reloaded the inbox, so record 0 is the one left behind.
    EXPECT_EQ(fld_get_id(0), ids[0]);
}

// The destination already holds a copy made by `fld_item_copy`. The move must empty the source
// without adding a second record to folder 3.
TEST_F(FolderCmdTest, MoveOfAMessageTheDestinationHoldsRemovesTheSource) {
    add_folder_named(3, "Work");
    auto ids = seed(0, 1);
    form_put("fld", "0");
    form_put("dstfld", "3");
    select(ids);
    // Loads the inbox as the current index before the earlier copy is made from it.
    ASSERT_TRUE(fld_readxov(0));
    ASSERT_TRUE(fld_item_copy(0, ids[0], 3));  // an earlier copy
    page([] { r_movesel(); });
    EXPECT_EQ(count_in(0), 0);
    EXPECT_EQ(count_in(3), 1);
}

// Three refusals, each leaving the source with its one message: the destination is the source,
// folder 7 lies past `nxfld` (3), or nothing is selected.
TEST_F(FolderCmdTest, MoveRefusals) {
    auto ids = seed(0, 1);
    struct {
        const char* dst;
        bool select;
        const char* error;
    } cases[] = {
        {"0", true, "Source=Destination"},
        {"7", true, "Folder 7 does not exist"},
        {"1", false, "No items selected"},
    };
    for (const auto& c : cases) {
        // Form fields and error text are cleared per case so a previous case's selection or error
        // cannot leak into the next page.
        cgi_reset_for_tests();
        qlog.etext.clear();
        form_put("fld", "0");
        form_put("dstfld", c.dst);
        if (c.select) select(ids);
        std::string out = page([] { r_movesel(); });
        EXPECT_NE(out.find(c.error), std::string::npos) << out;
        EXPECT_EQ(count_in(0), 1);
    }
}

// Whether a delete goes to the trash depends on `I_NO_TRASH` and on the source folder. When the
// source is the trash itself (folder 1), the message is removed for good.
TEST_F(FolderCmdTest, DeleteGoesToTrashUnlessInTrashOrNoTrash) {
    struct {
        const char* no_trash;
        int folder;
        int trash_after;
        const char* done;
    } cases[] = {
        {"false", 0, 1, "1 message moved to Trash Can"},  // inbox -> trash
        {"", 0, 0, "1 message deleted"},                  // no trash: gone for good
        {"true", 0, 0, "1 message deleted"},
        {"false", 1, 0, "1 message deleted"},  // in the trash: gone for good
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.no_trash) + "/" + std::to_string(c.folder));
        // These removals clear the user's folder directories so each case starts with an empty
        // inbox and an empty trash.
        std::filesystem::remove_all(root + "/" + udir.current_login.substr(0, 1));
        std::filesystem::remove_all(fld_file(0, "x").substr(0, fld_file(0, "x").size() - 4));
        for (int n : {0, 1}) std::filesystem::remove_all(std::filesystem::path(fld_file(n, "x")).parent_path());
        ini_set(I_NO_TRASH, c.no_trash);
        auto ids = seed(c.folder, 1);
        cgi_reset_for_tests();
        form_put("fld", std::to_string(c.folder).c_str());
        select(ids);
        page([] { r_delsel(0); });
        EXPECT_EQ(count_in(c.folder), 0);
        EXPECT_FALSE(exists(fld_msg_path(c.folder, ids[0])));
        // When the trash is the source, it was already checked as empty two lines up.
        if (c.folder != 1) EXPECT_EQ(count_in(1), c.trash_after);
        EXPECT_STREQ(var_find("done_msg"), c.done);
    }
}

// `r_delsel(1)` takes the reject path. The sender in the display-name form must be stored once, as
// an entry containing the bare address.
TEST_F(FolderCmdTest, RejectAddsTheSendersBareAddress) {
    ASSERT_TRUE(fld_readxov(0));
    IdxRec r = message(0, "spam");
    r.set(H_FROM, "Spammer <spam@bad.example>");
    int id = fld_addxov(r);
    write_file(fld_msg_path(0, id), "From: Spammer <spam@bad.example>\n\nbuy\n");
    form_put("fld", "0");
    select({id});
    page([] { r_delsel(1); });
    ASSERT_EQ(xu.reject_from.size(), 1u);
    EXPECT_NE(xu.reject_from.front().find("spam@bad.example"), std::string::npos);
}

// All three trash messages and their files must be gone after emptying.
TEST_F(FolderCmdTest, EmptyTrashRemovesEverything) {
    auto ids = seed(1, 3);
    std::string out = page([] { r_empty(); });
    EXPECT_NE(out.find("OK Your trash has been emptied"), std::string::npos);
    EXPECT_EQ(count_in(1), 0);
    for (int id : ids) EXPECT_FALSE(exists(fld_msg_path(1, id)));
}

// The steps share state and run in order. Projects takes slot 3 and "Keep me" slot 4. Slot 3 is
// renamed Plans. Renaming the trash (1) and deleting the copies folder (2) are refused. Slot 4 is
// refused because its name matches the fixed pattern. Slot 3 is deleted last.
TEST_F(FolderCmdTest, CreateRenameDeleteFolders) {
    // Names matching "Keep*" become fixed, which is what makes the later delete of "Keep me" fail.
    ini_set(I_FIXED_FOLDERS, "Keep*");
    struct Step {
        void (*form)();
        int (*run)();
        const char* error;  // expected in the page, or "" for none
        const char* done;   // what the page says was done
    } steps[] = {
        {[] { form_put("newname", "Projects"); }, r_fld_create, "", "Folder Projects created"},
        {[] { form_put("newname", "projects"); }, r_fld_create, "already exists", ""},
        {[] { form_put("newname", "  "); }, r_fld_create, "no name specified", ""},
        {[] { form_put("newname", "Keep me"); }, r_fld_create, "", "Folder Keep me created"},
        {[] { form_put("fld_rename3", "Rename"); form_put("f_name3", "Plans"); }, r_fld_rename, "",
         "Folder Projects renamed to Plans"},
        {[] { form_put("fld_rename1", "Rename"); form_put("f_name1", "Bin"); }, r_fld_rename, "Cant rename that folder", ""},
        {[] { form_put("fld_rename3", "Rename"); form_put("f_name3", ""); }, r_fld_rename, "blank folder name", ""},
        {[] { form_put("dstfld", "2"); }, r_fld_delete, "Cannot delete that folder", ""},
        {[] { form_put("dstfld", "4"); }, r_fld_delete, "cannot be deleted", ""},
        {[] { form_put("dstfld", "3"); }, r_fld_delete, "", "Folder Plans deleted"},
    };
    int k = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(k++);
        // Form, template variables and error text are reset per step so each page shows only its
        // own step's result.
        cgi_reset_for_tests();
        var_clear();
        qlog.etext.clear();
        s.form();
        std::string out = page([&] { s.run(); });
        // With no error expected, the page must show the template's empty error brackets.
        if (*s.error) EXPECT_NE(out.find(s.error), std::string::npos) << out;
        else EXPECT_NE(out.find("[]"), std::string::npos) << out;
        EXPECT_STREQ(var_find("done_msg"), s.done);
    }
    // The end state after all steps: slot 3 freed by the delete, slot 4 kept, and the trash name
    // unchanged by the refused rename.
    EXPECT_EQ(xu.xfld_name[3], "");
    EXPECT_EQ(xu.xfld_name[4], "Keep me");
    EXPECT_EQ(xu.xfld_name[1], "Trash Can");
}

// A folder still holding one message is refused, with the count in the message, and keeps its
// name.
TEST_F(FolderCmdTest, FolderWithMessagesIsNotDeleted) {
    add_folder_named(3, "Full");
    seed(3, 1);
    form_put("dstfld", "3");
    std::string out = page([] { r_fld_delete(); });
    EXPECT_NE(out.find("Cannot delete folder Full as it contains 1 items"), std::string::npos) << out;
    EXPECT_EQ(xu.xfld_name[3], "Full");
}

// Every slot from 3 up to `MAX_FLD` is named and `nxfld` is at `MAX_FLD`. Creation must be
// refused, and the whole name table is compared with a copy taken beforehand.
TEST_F(FolderCmdTest, CreateWithAllFolderNumbersUsedChangesNothing) {
    for (int n = 3; n < MAX_FLD; n++) xu.xfld_name[static_cast<size_t>(n)] = "f" + std::to_string(n);
    xu.nxfld = MAX_FLD;
    const auto before = xu.xfld_name;
    g.ui_changed = false;
    form_put("newname", "One more");
    std::string out = page([] { r_fld_create(); });
    EXPECT_NE(out.find("most folders allowed (200)"), std::string::npos) << out;
    EXPECT_EQ(xu.xfld_name, before);
    EXPECT_EQ(xu.nxfld, MAX_FLD);
}

// Slot 5 is named but 3 and 4 are free, so the new folder takes 3. Tab and newline become blanks,
// and `nxfld` stays at 6 because 3 is below it.
TEST_F(FolderCmdTest, NewFolderTakesTheFirstFreeSlotAndCleansItsName) {
    add_folder_named(5, "Five");
    form_put("newname", "Tab\there\nnext");
    page([] { r_fld_create(); });
    EXPECT_EQ(xu.xfld_name[3], "Tab here next");
    EXPECT_EQ(xu.nxfld, 6);
}

TEST_F(FolderCmdTest, NegativeDiskUseIsRecomputed) {
    seed(0, 3);  // indexes say 3000 bytes; the files hold 3 x 18
    xu.xdiskuse = 10;
    // 10 − 100 would go negative, which triggers a recount from the three 18-byte files instead of
    // the indexes' sizes.
    diskuse_sub(100);
    EXPECT_EQ(xu.xdiskuse, 54);
}

// A second add of "read," leaves a single copy. `flag_remove` returns 1 when it removed the word
// and 0 when the word was absent.
TEST_F(FolderCmdTest, FlagWords) {
    std::string f;
    flag_add(f, "read,");
    flag_add(f, "unseen,");
    flag_add(f, "read,");
    EXPECT_EQ(f, "unseen,read,");
    EXPECT_EQ(flag_remove(f, "unseen,"), 1);
    EXPECT_EQ(flag_remove(f, "unseen,"), 0);
    EXPECT_EQ(f, "read,");
    std::string q = "4";
    set_nwflag(q, 2);
    EXPECT_EQ(q, "6");
    clear_nwflag(q, 2);
    EXPECT_EQ(q, "0");
}

// With `xcopyself` on, the sent file goes to folder 2 (`xcopyfld`). The folded Subject line is
// joined with its leading blanks kept, Priority fills `H_X_PRIORITY`, and the one body line gives
// `H_LINES` "1".
TEST_F(FolderCmdTest, CopyOfASentMessageGoesToCopiesOnce) {
    xu.xcopyself = 1;
    std::string msg = root + "/sent.txt";
    write_file(msg, "To: bob@x\nSubject: hello\n  world\nPriority: 1\n\nbody\n");
    ASSERT_EQ(do_copyself(msg.c_str(), 1, 1), 1);
    ASSERT_EQ(count_in(2), 1);
    const IdxRec& r = fldst.mainidx.recs[0];
    EXPECT_EQ(r.str(H_SUBJECT), "hello  world");
    EXPECT_EQ(r.str(H_X_PRIORITY), "1");
    EXPECT_TRUE(r.has_flag("file,"));
    EXPECT_EQ(r.str(H_LINES), "1");
    EXPECT_TRUE(exists(fld_msg_path(2, atoi(r.str(H_ID).c_str()))));
}

}  // namespace
