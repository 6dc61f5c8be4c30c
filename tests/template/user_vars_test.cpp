// The standard page variables taken from the user's data: encoded, shown
// only to a valid session, and in the forms the templates expect.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/pop/fetch.h"
#include "tpl_fixture.h"

namespace {

// This text holds a tag with an attribute plus & and '. Each variable filled from it must equal
// value_encode of the same text.
const std::string kHostile = "<b onmouseover=\"x\">&'";

// The setup is a user with two folders and one POP account in slot 0, a session marked checked,
// and a token. tpl_init copies these into the variable table.
class UserVarsTest : public TplFixture {
protected:
    void SetUp() override {
        TplFixture::SetUp();
        // The work area is placed inside the temporary directory, which TearDown removes.
        ini_set(I_WORKAREA, (dir + "/").c_str());
        xu = UserData{};
        xu.xuser = "alice@pop.example";
        udir.current_login = xu.xuser;
        xu.xfld_name[0] = "New Mail";
        xu.xfld_name[1] = "Trash Can";
        xu.nxfld = 2;
        xu.xpop_name[0] = "pop.example";
        xu.xpop_user[0] = "alice";
        fetchst = FetchState{};
        session_reset();
        // checked = 1 counts as a valid session; the session test shows that -1 and 0 hide the
        // user data.
        sess.checked = 1;
        g.rutoken = "alice@pop.example_0a1b";
    }
    // The global user, fetch and session state are reset before the fixture deletes the directory.
    void TearDown() override {
        session_reset();
        xu = UserData{};
        fetchst = FetchState{};
        TplFixture::TearDown();
    }
    // var_find gives "" for an unknown name, so an unset variable compares as empty.
    std::string v(const char* name) { return var_find(name); }
};

TEST_F(UserVarsTest, TextsFromUserDataAndMailAreEncoded) {
    struct Case {
        const char* var;
        std::string* field;
    } cases[] = {
        {"real_name", &xu.xreal_name}, {"usex", &xu.usex},           {"uaddress", &xu.uaddress},
        {"parent", &xu.parent},        {"nm_sound", &xu.nm_sound},   {"uvar1", &xu.uvar1},
        {"uvar2", &xu.uvar2},          {"uvar3", &xu.uvar3},         {"uvar4", &xu.uvar4},
        {"pop_name0", &xu.xpop_name[0]}, {"pop_user0", &xu.xpop_user[0]}, {"folder", &xu.xfld_name[0]},
        {"sort_on", &xu.sort_on},      {"from", &xu.xdflt_reply},    {"reply", &xu.xdflt_reply},
        {"utoken_v", &g.rutoken},      {"info_msg", &fetchst.info},  {"bn", &xu.next_item},
    };
    // Every field gets the same text, including the token and the fetch info message. from and
    // reply both read xdflt_reply.
    for (const Case& c : cases) *c.field = kHostile;
    tpl_init();
    for (const Case& c : cases) EXPECT_EQ(v(c.var), value_encode(kHostile)) << c.var;
    // Values inside the pick lists and links are encoded too.
    for (const char* name : {"fldlist", "poplist", "b_next"})
        EXPECT_EQ(v(name).find("<b "), std::string::npos) << name << ": " << v(name);
}

TEST_F(UserVarsTest, OnlyAValidSessionSeesTheUserData) {
    xu.xreal_name = "Alice";
    struct Case {
        const char* name;
        int checked;
        bool failed;
        bool shown;
    } cases[] = {
        {"valid session", 1, false, true},
        {"not checked (login page, newframe)", -1, false, false},
        {"refused session", 0, false, false},
        {"session failed later in the request", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is cleared each round, so a value left from the previous case cannot pass as
        // shown.
        var_clear();
        sess.checked = c.checked;
        tpl.session_failed = c.failed;
        tpl_init();
        for (const char* name : {"real_name", "user_dir", "fldlist", "poplist", "user", "disk_use_kbytes"})
            EXPECT_EQ(*var_find(name) != '\0', c.shown) << name;
    }
}

// Each int option gives "checked" when nonzero and empty when zero. A nonzero cookie also sets
// cookie_set to "checked" and cookie_selected to "selected".
TEST_F(UserVarsTest, CheckedOptions) {
    struct Case {
        const char* var;
        int* field;
    } cases[] = {
        {"v_myfrom", &xu.v_myfrom},   {"frames", &xu.xisframes},        {"copyself", &xu.xcopyself},
        {"addsig", &xu.xaddsig},      {"rmove", &xu.xrmove},            {"send_autocc", &xu.xautocc},
        {"autoadd", &xu.xautoadd},    {"autoadda", &xu.xautoadda},      {"nosortpick", &xu.xnosortpick},
        {"nosortaddr", &xu.xnosortaddr}, {"popall", &xu.xpopall},       {"wysiwyg", &xu.xwysiwyg},
    };
    for (int on : {1, 0}) {
        for (const Case& c : cases) *c.field = on;
        xu.xcookie = on ? 123456 : 0;
        tpl_init();
        for (const Case& c : cases) EXPECT_EQ(v(c.var), on ? "checked" : "") << c.var;
        EXPECT_EQ(v("cookie_set"), on ? "checked" : "");
        EXPECT_EQ(v("cookie_selected"), on ? "selected" : "");
    }
}

// A leading "-" is stripped from sort_field and makes the direction ascending. Without it the
// direction is descending, except that an empty key becomes arrival ascending. sort_on keeps the
// key as given.
TEST_F(UserVarsTest, SortKeyFieldAndDirection) {
    struct Case {
        const char* key;
        const char* sort_on;
        const char* field;
        const char* direction;
    } cases[] = {
        {"", "arrival", "arrival", "ascending"},
        {"from:", "from:", "from:", "descending"},
        {"-datetime", "-datetime", "datetime", "ascending"},
        {"-", "-", "", "ascending"},
    };
    for (const Case& c : cases) {
        xu.sort_on = c.key;
        tpl_init();
        EXPECT_EQ(v("sort_on"), c.sort_on) << c.key;
        EXPECT_EQ(v("sort_field"), c.field) << c.key;
        EXPECT_EQ(v("sort_direction"), c.direction) << c.key;
    }
}

// Slots 0, 2 and 3 are filled and slot 1 is empty, so no option has value 1. xpop_cur 2 marks that
// option selected. A user that already holds an @ is shown without the host.
TEST_F(UserVarsTest, PopList) {
    xu.xpop_name[2] = "mx.other";
    xu.xpop_user[2] = "al@other.org";
    xu.xpop_name[3] = "pop.third";
    xu.xpop_user[3] = "third";
    xu.xpop_cur = 2;
    struct Case {
        const char* separator;
        const char* width;
        const char* want;
    } cases[] = {
        {"", "", "<option value=\"0\"> alice@pop.example</option>\n<option value=\"2\" selected>al@other.org"
                 "</option>\n<option value=\"3\" >third@pop.third"},
        {"||", "", "alice@pop.example</option>\n<option value=\"2\" selected>al@other.org"
                   "</option>\n<option value=\"3\" >third@pop.third"},
        {"", "5", "<option value=\"0\"> alice</option>\n<option value=\"2\" selected>al@ot"
                  "</option>\n<option value=\"3\" >third"},
        {"", "600", "<option value=\"0\"> alice@pop.example</option>\n<option value=\"2\" selected>al@other.org"
                    "</option>\n<option value=\"3\" >third@pop.third"},
    };
    for (const Case& c : cases) {
        ini_set(I_SEPARATOR, c.separator);
        ini_set(I_POPLIST_WIDTH, c.width);
        tpl_init();
        EXPECT_EQ(v("poplist"), c.want) << c.separator << " " << c.width;
    }
    EXPECT_EQ(v("pop_cur"), "2");
}

// xdiskuse 5000 gives disk_use_kbytes 4, that is 5000/1024 rounded down, while the quota is shown
// as stored. With suffix -x, user is "bob" and fuser is "bob-x".
TEST_F(UserVarsTest, NumbersNamesAndLinks) {
    ini_set(I_SUFFIX, "-x");
    xu.xuser = "bob-x@pop.example";
    xu.xfolder = 1;
    xu.xdstfld = 0;
    xu.xdiskuse = 5000;
    xu.xdiskquota = 20000;
    xu.xmax_download_kbytes = 300;
    xu.xmax_download_msgs = 40;
    xu.xpage_size = 20;
    xu.wml_xpage_size = 5;
    xu.uage = 33;
    xu.prev_item = "17";
    tpl_init();
    struct Case {
        const char* var;
        std::string want;
    } cases[] = {
        {"fld", "1"},
        {"folder", "Trash Can"},
        {"disk_use_kbytes", "4"},
        {"disk_quota_kbytes", "20000"},
        {"max_download_kbytes", "300"},
        {"max_download_msgs", "40"},
        {"page_size", "20"},
        {"wml_page_size", "5"},
        {"uage", "33"},
        {"user", "bob"},
        {"fuser", "bob-x"},
        {"user_dir", value_encode(user_dir("bob-x@pop.example"))},
        {"b_prev", "/cgi/qp?cmd=item&amp;utoken=alice@pop.example_0a1b&amp;item=17"},
        {"bp", "17"},
        {"b_next", ""},
        {"rejected", ""},
        {"fldlist", "<option value=\"0\">New Mail</option>\n<option selected value=\"1\">Trash Can"},
        {"dfldlist", "<option value=\"0\">New Mail</option>\n<option value=\"1\">Trash Can"},
    };
    // prev_item 17 gives both bp and the b_prev link. An empty next_item leaves b_next empty, and
    // dfldlist carries no selected mark.
    for (const Case& c : cases) EXPECT_EQ(v(c.var), c.want) << c.var;
    // rejected is written only when it is nonzero.
    xu.rejected = 3;
    tpl_init();
    EXPECT_EQ(v("rejected"), "3");
}

// A stored reply address is encoded and cut at a second @. An empty one, or any when replyto_fixed
// is "true", becomes the part of xuser before the @ joined to I_DOMAIN.
TEST_F(UserVarsTest, ReplyAddress) {
    struct Case {
        const char* stored;
        const char* fixed;  // "replyto_fixed"
        const char* domain;
        const char* want;
    } cases[] = {
        {"Alice <alice@example.org>", "", "", "Alice &lt;alice@example.org&gt;"},
        {"alice@example.org@junk", "", "", "alice@example.org"},
        {"", "", "mail.example", "alice@mail.example"},
        {"alice@example.org", "true", "mail.example", "alice@mail.example"},
    };
    for (const Case& c : cases) {
        xu.xdflt_reply = c.stored;
        ini_set(I_REPLYTO_FIXED, c.fixed);
        ini_set(I_DOMAIN, c.domain);
        // The table is cleared each round, because a reply already present is kept, as the last
        // check shows.
        var_clear();
        tpl_init();
        EXPECT_EQ(v("from"), c.want) << c.stored;
        EXPECT_EQ(v("reply"), c.want) << c.stored;
    }
    // A reply address the page already has (the compose form) stays.
    var_set("reply", "typed@example.org");
    tpl_init();
    EXPECT_EQ(v("reply"), "typed@example.org");
}

}  // namespace
