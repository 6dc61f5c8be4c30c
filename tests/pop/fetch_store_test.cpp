// Fetching new mail from the harness's fake POP3 server: what lands in the
// message files and the index, hostile mail, faulty servers, delete or keep.
#include "pop/fetch_fixture.h"

using namespace fetch_test;

namespace {

TEST(FetchTextTest, JsonEscapesControlBytes) {
    EXPECT_EQ(json_str(std::string("a\0b\"\n", 5)), "\"a\\u0000b\\\"\\u000a\"");
}

class FetchStore : public FetchArea {};

TEST_F(FetchStore, StoresEachMessageAsSentAndFillsItsRecord) {
    // The body has lines that start with a dot. The server dot-stuffs them on the way, and the
    // stored copy must match the text given here.
    const std::string dotted = mail(1, "..two dots\n.\n.leading\nend\n");
    const std::string bare = "To: bob@example.test\n\nno subject, no id\n";
    const char hostile_text[] = "Subject: a\0b\nFrom: x@example.test\n\nnul \0 inside\n";
    // Subtracting one from sizeof drops only the array's closing NUL. The two NULs inside the text
    // stay in the message.
    const std::string hostile(hostile_text, sizeof hostile_text - 1);
    FakePopProcess fake(fake_args({dotted, bare, hostile}));
    use_port(fake.port());
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.gnnew, 3);

    auto recs = inbox();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].str(H_SUBJECT), "message 1");
    EXPECT_EQ(recs[0].str(H_X_UIDL), "uid1");
    EXPECT_EQ(recs[0].str(H_POPHOST), "127.0.0.1");
    EXPECT_EQ(recs[0].str(H_POPUSER), "alice");
    // REMOTE is "1" because the default leaves fetched mail on the server. The delete test below
    // sees "0" instead.
    EXPECT_EQ(recs[0].str(H_REMOTE), "1");
    // A message without a Subject gets "(no subject)". A message without a Message-ID takes the
    // server's identity, uid2, in that field.
    EXPECT_EQ(recs[1].str(H_SUBJECT), "(no subject)");
    EXPECT_EQ(recs[1].str(H_MESSAGE_ID), "uid2");
    // The NUL in the Subject header appears as a space in the record.
    EXPECT_EQ(recs[2].str(H_SUBJECT), "a b");
    for (const IdxRec& r : recs) {
        // Storing a message clears its "new," flag and keeps "unseen,".
        EXPECT_FALSE(r.has_flag("new,")) << r.str(H_FLAGS);
        EXPECT_TRUE(r.has_flag("unseen,"));
        EXPECT_FALSE(r.str(H_BYTES).empty());
        EXPECT_FALSE(r.str(H_LINES).empty());
    }
    // The server's dot-stuffing undone: the text as it was sent.
    EXPECT_EQ(item(id_of(recs[0])), dotted);
    EXPECT_EQ(item(id_of(recs[1])), bare);
    EXPECT_EQ(item(id_of(recs[2])), hostile);
    // Message files are readable by the owner only, and the folder directory is open to the owner
    // only.
    EXPECT_EQ(mode_of(fld_item(0, id_of(recs[0]))), 0600);
    EXPECT_EQ(mode_of(dir()), 0700);
    // Three messages took numbers 0 to 2, so the next number is 3.
    EXPECT_EQ(xu.xnextid, 3);
    EXPECT_GT(xu.xdiskuse, 0);

    // A second check finds nothing new and changes nothing.
    fetchst.gnnew = 0;
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(fetchst.gnnew, 0);
    EXPECT_EQ(inbox().size(), 3u);
    EXPECT_EQ(xu.xnextid, 3);
    EXPECT_EQ(names("m_").size(), 3u);
}

// A line of exactly FETCH_LINE_WRAP letters followed by "." makes the reader's second piece a lone
// dot. It must be joined to the line, not taken as the end of the message.
TEST_F(FetchStore, LongLinesStayWholeAndADotAtAPieceStartIsNotTheEnd) {
    // The line is longer than one piece and its second piece is a lone ".".
    std::string line(FETCH_LINE_WRAP, 'a');
    std::string long_dot = "Subject: long\n\n" + line + ".\nafter\n";
    // The 20000-byte line spans many pieces. Its "..tail" line must come back with both dots, as
    // it was sent.
    std::string huge = "Subject: huge\n\n" + std::string(20000, 'x') + "\n..tail\n";
    FakePopProcess fake(fake_args({long_dot, huge, mail(3)}));
    use_port(fake.port());
    ini_set(I_MCACHE_KBYTES, "-1");
    ASSERT_EQ(fetch(), 1) << f_error_text();
    auto recs = inbox();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_TRUE(item(id_of(recs[0])) == long_dot);
    EXPECT_TRUE(item(id_of(recs[1])) == "Subject: huge\n\n" + std::string(20000, 'x') + "\n..tail\n");
    EXPECT_EQ(item(id_of(recs[2])), mail(3));
}

// Two messages share one server identity but have different text. Neither replaces the other.
TEST_F(FetchStore, TwoMessagesWithOneIdentityAreBothKeptWithTheirOwnText) {
    FakePopProcess fake(fake_args({mail(1), mail(2)}, R"("uidls": ["same", "same"])"));
    use_port(fake.port());
    ASSERT_EQ(fetch(), 1) << f_error_text();
    auto recs = inbox();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(item(id_of(recs[0])), mail(1));
    EXPECT_EQ(item(id_of(recs[1])), mail(2));
}

// When the identity and the text are both the same, only one record and one file are made.
TEST_F(FetchStore, TheSameMessageListedTwiceIsStoredOnce) {
    FakePopProcess fake(fake_args({mail(1), mail(1)}, R"("uidls": ["same", "same"])"));
    use_port(fake.port());
    ASSERT_EQ(fetch(), 1) << f_error_text();
    EXPECT_EQ(inbox().size(), 1u);
    EXPECT_EQ(names("m_").size(), 1u);
}

// Each round starts from an empty folder. The loop end removes the directory and refills the user.
TEST_F(FetchStore, DeleteAfterFetchEmptiesTheServerAndKeepDoesNot) {
    for (int del : {1, 0}) {
        SCOPED_TRACE(del);
        FakePopProcess fake(fake_args({mail(1), mail(2), mail(3)}));
        use_port(fake.port());
        xu.xpop_del[0] = del;
        ASSERT_EQ(fetch(), 1) << f_error_text();
        auto recs = inbox();
        ASSERT_EQ(recs.size(), 3u);
        for (const IdxRec& r : recs) {
            // Deleted mail is marked not remote and flagged "xdel,"; kept mail stays remote with
            // no such flag.
            EXPECT_EQ(r.str(H_REMOTE), del ? "0" : "1");
            EXPECT_EQ(r.has_flag("xdel,"), del == 1);
        }
        // What the server holds now.
        ASSERT_EQ(pop_open(0), 1);
        EXPECT_EQ(get_uidl(), del ? 0 : 3);
        pop_close();
        // A second fetch in either mode adds nothing: deleted mail is gone from the server, and
        // kept mail is already known.
        ASSERT_EQ(fetch(), 1);
        EXPECT_EQ(inbox().size(), 3u);  // nothing twice, nothing lost
        std::error_code ec;
        std::filesystem::remove_all(dir(), ec);
        reset_request_state();
        fill_user();
    }
}

// The first fetch stores two messages. The second server lists only uid2, so message 1's record
// and file are removed.
TEST_F(FetchStore, MessagesDeletedOnTheServerElsewhereLeaveTheCache) {
    {
        FakePopProcess fake(fake_args({mail(1), mail(2)}));
        use_port(fake.port());
        ASSERT_EQ(fetch(), 1);
    }
    FakePopProcess fake(fake_args({mail(2)}, R"("uidls": ["uid2"])"));
    use_port(fake.port());
    ASSERT_EQ(fetch(), 1);
    auto recs = inbox();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].str(H_SUBJECT), "message 2");
    EXPECT_EQ(names("m_").size(), 1u);
}

TEST_F(FetchStore, RefusedDownloadLeavesTheMessageOnTheServerForTheNextCheck) {
    {
        // The server refuses RETR. Even with delete-after-fetch on, nothing is stored, so nothing
        // is deleted on the server, and the next fetch can download it.
        FakePopProcess fake(fake_args({mail(1)}, R"("replies": {"RETR": "-ERR try later"})"));
        use_port(fake.port());
        xu.xpop_del[0] = 1;
        ASSERT_EQ(fetch(), 1);
        EXPECT_NE(fetchst.info.find("I11: There was an error retrieving message 1"), std::string::npos);
        EXPECT_TRUE(inbox().empty());
        EXPECT_TRUE(names("m_").empty());
    }
    FakePopProcess fake(fake_args({mail(1)}));
    use_port(fake.port());
    ASSERT_EQ(fetch(), 1);
    auto recs = inbox();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(item(id_of(recs[0])), mail(1));
}

TEST_F(FetchStore, ExistingFileNameGivesTheRecordANewNumberAndAGoneIdentityIsDropped) {
    // A record left "new," by an earlier request, whose file name is taken,
    // and one whose message left the server meanwhile.
    ASSERT_EQ(fld_readxov(0), 1);
    IdxRec r;
    r.set(H_FLAGS, "new,unseen,");
    r.set(H_X_UIDL, "uid1");
    r.set(H_MESSAGE_ID, "<m1@example.test>");
    r.set(H_POPHOST, "127.0.0.1");
    r.set(H_POPUSER, "alice");
    r.set(H_REMOTE, "1");
    int first = fld_addxov(r);
    r.set(H_X_UIDL, "ghost");
    r.set(H_MESSAGE_ID, "<ghost@example.test>");
    ASSERT_GE(fld_addxov(r), 0);
    // The file under the first record's number is taken by foreign text, which the fetch must not
    // overwrite.
    spit(fld_item(0, first), "someone else's file\n");

    FakePopProcess fake(fake_args({mail(1)}));
    use_port(fake.port());
    ASSERT_EQ(fetch(), 1) << f_error_text();
    auto recs = inbox();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].str(H_X_UIDL), "uid1");
    // The message gets a fresh number. The foreign file stays, and the "ghost" record is dropped
    // because the server no longer lists it.
    EXPECT_NE(id_of(recs[0]), first);
    EXPECT_EQ(item(id_of(recs[0])), mail(1));
    EXPECT_EQ(item(first), "someone else's file\n");
    EXPECT_GT(xu.xnextid, id_of(recs[0]));
}

// A fetch killed after a download but before its index write leaves the
// record "new," beside the record's own message file (a whole copy, or the
// placeholder of a failed download). The next fetch downloads over that file
// under the same number: no second file, no file without a record.
TEST_F(FetchStore, TheOwnFileOfAnUnfinishedFetchIsDownloadedAgainInPlace) {
    // Each case leaves a different file under the record's own number before the fetch.
    const struct {
        const char* what;
        std::string left;
    } cases[] = {
        {"a whole copy", mail(1)},
        {"a copy whose Message-ID line is spaced", "Subject: message 1\nmessage-id:   <m1@example.test>  \n\nhel"},
        {"the placeholder of a failed download",
         "Subject: message 1\nFrom: Sender 1 <s1@example.test>\nFernmail_flags: rbody,\n\nI11: error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so numbers and files do not carry over.
        std::filesystem::remove_all(dir());
        ASSERT_EQ(fld_readxov(0), 1);
        IdxRec r;
        r.set(H_FLAGS, "new,unseen,rkeep,");
        r.set(H_X_UIDL, "uid1");
        r.set(H_MESSAGE_ID, "<m1@example.test>");
        r.set(H_SUBJECT, "message 1");
        r.set(H_FROM, "Sender 1 <s1@example.test>");
        r.set(H_POPHOST, "127.0.0.1");
        r.set(H_POPUSER, "alice");
        r.set(H_REMOTE, "1");
        int id = fld_addxov(r);
        ASSERT_GE(id, 0);
        spit(fld_item(0, id), c.left);

        FakePopProcess fake(fake_args({mail(1)}));
        use_port(fake.port());
        ASSERT_EQ(fetch(), 1) << f_error_text();
        auto recs = inbox();
        ASSERT_EQ(recs.size(), 1u);
        // The record keeps its number and loses "new,". Its file is replaced by the full text,
        // leaving one file in all.
        EXPECT_EQ(id_of(recs[0]), id);
        EXPECT_FALSE(recs[0].has_flag("new,"));
        EXPECT_EQ(item(id), mail(1));
        EXPECT_EQ(names("m_").size(), 1u);
    }
}

TEST_F(FetchStore, RulesRunOnEachStoredMessageAndRejectedSendersAreDeletedOnTheServer) {
    // The counter is static so the lambda can reach it without a capture.
    static int rules_run;
    rules_run = 0;
    fetch_hooks.do_rules = [](int) { return ++rules_run; };
    fetch_hooks.sender_match = [](int list, const IdxRec& rec) {
        // Only the reject list matches, and only for sender 2's address.
        return list == FETCH_LIST_REJECT && rec.get(H_FROM).find("s2@") != std::string_view::npos ? 1 : 0;
    };
    xu.reject_from.push_back("s2@example.test");
    FakePopProcess fake(fake_args({mail(1), mail(2), mail(3)}));
    use_port(fake.port());
    ASSERT_EQ(fetch(), 1);
    // Rules run for the two stored messages and not for the rejected one.
    EXPECT_EQ(rules_run, 2);
    EXPECT_EQ(fetchst.gnrej, 1);
    EXPECT_EQ(xu.rejected, 1);
    auto recs = inbox();
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_EQ(pop_open(0), 1);
    // The rejected message was deleted on the server even though mail is kept by default, so two
    // remain.
    EXPECT_EQ(get_uidl(), 2);
}

// An empty I_KEEP_INDEX means false here.
TEST_F(FetchStore, EmptyingTheRemoteCacheRemovesCopiesOrMarksThemForRefetch) {
    for (bool keep_index : {false, true}) {
        SCOPED_TRACE(keep_index);
        FakePopProcess fake(fake_args({mail(1), mail(2)}));
        use_port(fake.port());
        ini_set(I_KEEP_INDEX, keep_index ? "true" : "");
        ASSERT_EQ(fetch(), 1);
        // Both cached copies are removed. With the index kept, their records stay flagged "new,"
        // for the next fetch to download again; without it, the records go too.
        EXPECT_EQ(empty_remote_newmail(false, false), 2);
        EXPECT_TRUE(names("m_").empty());
        auto recs = inbox();
        EXPECT_EQ(recs.size(), keep_index ? 2u : 0u);
        for (const IdxRec& rec : recs) EXPECT_TRUE(rec.has_flag("new,"));
        // The next check brings them back.
        ASSERT_EQ(fetch(), 1);
        EXPECT_EQ(inbox().size(), 2u);
        EXPECT_EQ(names("m_").size(), 2u);
        std::error_code ec;
        std::filesystem::remove_all(dir(), ec);
        reset_request_state();
        fill_user();
    }
}

}  // namespace
