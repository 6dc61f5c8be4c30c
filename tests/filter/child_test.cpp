// Supervision pieces that need no servers: which mail passes between child
// and parent, sender lists as patterns, the child's address from what a
// parent types, the child's file rewritten whole, and one's own reject.
#include <gtest/gtest.h>

#include <string>

#include "folder/folder_ops_fixture.h"
#include "quillpad/account/filelock.h"
#include "quillpad/filter/child.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/request/handlers.h"

namespace {

// Builds an index record with From, To, Sender and Reply-To headers. Sender and Reply-To default
// to empty.
IdxRec mail_rec(const char* from, const char* to, const char* sender = "", const char* reply = "") {
    return make_rec({{H_FROM, from}, {H_TO, to}, {H_SENDER, sender}, {H_REPLY_TO, reply}});
}

// The user is `alice` on `pop.example`, which is the domain `child_login` adds to a bare name.
class ChildTest : public FolderOpsTest {
protected:
    void SetUp() override {
        FolderOpsTest::SetUp();
        xu.xuser = "alice@pop.example";
        xu.xpop_name[0] = "pop.example";
        xu.xpop_user[0] = "alice";
        ini_set(I_POPHOST, "pop.example");
    }
};

// The parent is stored with a display name and mixed case, and every matching case still gives 1,
// so only the address counts and case is ignored. A From naming someone else gives 0 even when the
// To is the parent, and a longer address that merely starts with the parent's is no match.
TEST_F(ChildTest, MailBetweenChildAndParentPasses) {
    xu.parent = "Mum <Mum@Example.org>";
    struct {
        IdxRec rec;
        int want;
    } cases[] = {
        {mail_rec("mum@example.org", "kid@example.org"), 1},
        {mail_rec("\"Mum\" <MUM@example.org>", "x@example.org"), 1},
        {mail_rec("", "Mum <mum@example.org>"), 1},           // no From: the To decides
        {mail_rec("stranger@x.test", "mum@example.org"), 0},  // a From that is not the parent decides
        {mail_rec("mum@example.org.evil.test", ""), 0},
    };
    for (auto& c : cases) EXPECT_EQ(isparent(c.rec), c.want) << c.rec.str(H_FROM) << " / " << c.rec.str(H_TO);
    xu.parent.clear();
    EXPECT_EQ(isparent(cases[0].rec), 0) << "no parent: nothing is the parent's";
}

// List entries may carry display names and the wildcards `*` and `?`. `?` stands for one
// character, so `spam12` is not matched by `spam?`. A match on Sender, From or Reply-To is enough,
// and a From with no address matches neither list.
TEST_F(ChildTest, SenderListsArePatternsOnSenderFromAndReplyTo) {
    xu.accept_from = {"Friend <Friend@Example.org>", "*@school.test"};
    xu.reject_from = {"spam?@x.test"};
    struct {
        IdxRec rec;
        int accept, reject;
    } cases[] = {
        {mail_rec("friend@example.org", ""), 1, 0},
        {mail_rec("Teacher <T@School.TEST>", ""), 1, 0},
        {mail_rec("other@x.test", "", "", "friend@example.org"), 1, 0},  // reply-to counts
        {mail_rec("other@x.test", "", "spam1@x.test"), 0, 1},            // sender counts
        {mail_rec("spam12@x.test", ""), 0, 0},
        {mail_rec("no address", ""), 0, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(sender_match(FETCH_LIST_ACCEPT, c.rec), c.accept) << c.rec.str(H_FROM);
        EXPECT_EQ(sender_match(FETCH_LIST_REJECT, c.rec), c.reject) << c.rec.str(H_FROM);
    }
}

// Blanks are trimmed and `@pop.example` is added to a bare name. Slashes, line breaks and an empty
// name or domain give an empty result.
TEST_F(ChildTest, ChildAddressFromWhatIsTyped) {
    struct {
        const char* typed;
        const char* want;
    } cases[] = {
        {"kid", "kid@pop.example"},        {" kid@other.host ", "kid@other.host"}, {"", ""},
        {"../../etc", ""},                 {"a/b@x", ""},                          {"kid\n@x", ""},
        {"@pop.example", ""},              {"kid@", ""},
    };
    for (auto& c : cases) EXPECT_EQ(child_login(c.typed), c.want) << c.typed;
}

// `child_rewrite` keeps the lines it does not own, in order, drops the old `af:`, `rf:` and
// `parent` lines, and appends the new lists and `has_checksum 0`. With the release flag set, no
// list or parent lines are written back, and a user with no file gives 0.
TEST_F(ChildTest, RewriteReplacesTheListsAndReleaseRemovesEveryMark) {
    const std::string child = "kid@pop.example";
    write_file(user_file(child), "has_checksum -1\nsig hi\naf: old@x.test\nparent someone@x.test\n"
                                 "rf: bad@x.test\nchecksum 6\n");
    ChildFile f;
    f.parent = "alice@example.org";
    f.accept_from = {"friend@example.org"};
    ASSERT_EQ(child_rewrite(child, f, false), 1);
    EXPECT_EQ(read_file(user_file(child)),
              "has_checksum -1\nsig hi\nchecksum 6\naf: friend@example.org\nparent alice@example.org\nhas_checksum 0\n");
    ChildFile back;
    ASSERT_TRUE(child_read(child, back));
    EXPECT_EQ(back.parent, "alice@example.org");
    // Without the child in one's own list, naming the parent is not enough.
    xu.xdflt_reply = "alice@example.org";
    // `file_check_parent` needs both: the child in one's own `children` list and the child's
    // `parent` equal to one's default reply address.
    EXPECT_EQ(file_check_parent(child), 0);
    xu.children = {child};
    EXPECT_EQ(file_check_parent(child), 1);
    xu.xdflt_reply = "someone@x.test";
    EXPECT_EQ(file_check_parent(child), 0);
    ASSERT_EQ(child_rewrite(child, f, true), 1);
    EXPECT_EQ(read_file(user_file(child)), "has_checksum -1\nsig hi\nchecksum 6\nhas_checksum 0\n");
    EXPECT_EQ(child_rewrite("nobody@pop.example", f, false), 0);
}

// `seed` puts one message in folder 3, and `nxfld` 4 makes that folder number valid for the
// request. The error template lets the refused first request render.
TEST_F(ChildTest, OwnRejectAddsTheSenderAndDeletesOnlyWithTheProof) {
    ini_set(I_NO_TRASH, "true");
    put_tpl("error", "ERR %%error%%\n");
    std::vector<int> ids = seed(3, 1);
    ASSERT_TRUE(fld_readxov(3));
    IdxRec* r = fld_getrec(fld_findid(ids[0]));
    r->set(H_FROM, "Spammer <spam@x.test>");
    ASSERT_TRUE(fld_write(3));
    xu.xfld_name[3] = "box";
    xu.nxfld = 4;
    form_put("fld", "3");
    form_put("item", std::to_string(ids[0]).c_str());
    page([] { r_reject(); });
    EXPECT_TRUE(xu.reject_from.empty()) << "a request with only the cookie changes nothing";
    EXPECT_EQ(count_in(3), 1);
    form_put("utoken", g.rutoken.c_str());
    // The refusal's error text is cleared so the second request starts clean.
    qlog.etext.clear();
    page([] { r_reject(); });
    EXPECT_EQ(xu.reject_from, std::list<std::string>{"spam@x.test"});
    EXPECT_EQ(count_in(3), 0);
}

}  // namespace
