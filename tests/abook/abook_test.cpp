// Address books: files, alias look-up, sorting and storing, group books,
// and the pick lists the pages show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "abook/abook_fixture.h"
#include "common/files.h"
#include "quillpad/abook/abook.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

namespace {

using test_files::exists;
using test_files::read_file;
using test_files::write_file;

// Loading a book that does not exist returns empty text and creates its file. Names with "..",
// "/", ":" or a backslash are refused instead, with an error put in the log text.
TEST_F(Abook, LoadingCreatesMissingBooksAndRefusesPaths) {
    EXPECT_EQ(addr_book("new"), "");
    EXPECT_TRUE(exists(book_path("new")));
    put_book("main", "bob = bob@example.org\n");
    EXPECT_EQ(addr_book("main"), "bob = bob@example.org\n");
    for (const char* bad : {"../x", "a/b", "c:d", "e\\f"}) {
        // The error text is cleared for each name, so each check sees only the message that name
        // produced.
        qlog.etext.clear();
        EXPECT_EQ(addr_book(bad), "") << bad;
        EXPECT_NE(std::string(f_error_text()).find("Invalid address book name"), std::string::npos) << bad;
    }
    // abook_name_ok is stricter than the loader's path checks: a dot and a line break are refused
    // too, while letters, digits and a hyphen pass.
    EXPECT_FALSE(abook_name_ok("a.b"));
    EXPECT_FALSE(abook_name_ok("line\nbreak"));
    EXPECT_TRUE(abook_name_ok("Friends-2"));
}

TEST_F(Abook, AliasLookupFindsWholeEntriesPersonalBooksFirst) {
    // The books mix spaces and tabs around "=". The third main entry has "bob" only in its value,
    // so it shows that matching is on the part before "=".
    put_book("main", "team = ann@example.org, ben@example.org\nbob=bob@example.org\nx = has bob in value\n");
    put_book("work", "boss\t=\tboss@example.org\nbob = other-bob@example.org\n");
    put_group("carol", "friends", "pal = pal@example.org\nbob = group-bob@example.org\n");
    // Personal books are searched in the order of this comma list, then group books given as
    // owner/name, which put_group stores as the owner's public_ file.
    xu.addr_books = "main,work";
    xu.gaddr_books = "carol/friends";
    // "bob" is in all three books, and the main book's value is the one expected. The alias "
    // boss\t" shows that spaces and tabs around the asked alias are ignored.
    struct Case { const char* alias; const char* value; } cases[] = {
        {"team", "ann@example.org, ben@example.org"},
        {"bob", "bob@example.org"},  // the first book wins
        {"  boss\t", "boss@example.org"},
        {"pal", "pal@example.org"},  // group books after personal ones
    };
    for (const Case& c : cases) {
        std::string v;
        ASSERT_TRUE(abook_find(c.alias, v)) << c.alias;
        EXPECT_EQ(v, c.value) << c.alias;
    }
    std::string v;
    // Only the return value is checked for misses. The empty alias matches nothing.
    EXPECT_FALSE(abook_find("value", v));  // a word inside a value is no entry
    EXPECT_FALSE(abook_find("nobody", v));
    EXPECT_FALSE(abook_find("", v));
}

TEST_F(Abook, SortingDropsEmptyLinesAndKeepsTenThousand) {
    // Empty lines are dropped and every kept line ends with a newline.
    EXPECT_EQ(addr_book_sort("zed = z\n\nAnn = a\nbob = b\n\n"), "Ann = a\nbob = b\nzed = z\n");
    xu.xnosortaddr = 1;
    // With xnosortaddr set the order is kept, but the missing final newline is still added.
    EXPECT_EQ(addr_book_sort("zed = z\nAnn = a"), "zed = z\nAnn = a\n");
    xu.xnosortaddr = 0;
    std::string big;
    // The numbers run from 100000 to 110000, so every alias has the same length and text order
    // equals numeric order. The 10001st line is e110000.
    for (int i = 0; i < 10001; i++) big += "e" + std::to_string(100000 + i) + " = x\n";
    std::string sorted = addr_book_sort(big);
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), '\n'), 10000);
    // The line past the cap of 10000 is the one missing from the output.
    EXPECT_EQ(sorted.find("e110000"), std::string::npos);  // the 10001st line is dropped before sorting
}

// addr_book_write compares the new text with the text addr_book cached, not with the file. The
// same text returns 1 without writing, while changed text is written.
TEST_F(Abook, StoringRewritesOnlyAChangedBook) {
    put_book("main", "a = a@x\n");
    ASSERT_EQ(addr_book("main"), "a = a@x\n");
    // Changed on disk behind the cache: storing the cached text leaves the file alone.
    write_file(book_path("main"), "changed elsewhere\n");
    EXPECT_EQ(addr_book_write("main", "a = a@x\n"), 1);
    EXPECT_EQ(read_file(book_path("main")), "changed elsewhere\n");
    EXPECT_EQ(addr_book_write("main", "b = b@x\na = a@x\n"), 1);
    // The stored text comes out sorted, as addr_book_sort would give it.
    EXPECT_EQ(read_file(book_path("main")), "a = a@x\nb = b@x\n");
    // abook_del returns 1 and the book's file is gone.
    EXPECT_EQ(abook_del("main"), 1);
    EXPECT_FALSE(exists(book_path("main")));
}

TEST_F(Abook, GroupReferences) {
    put_group("bob", "friends", "f = f@example.org\n");
    // The public_ prefix is optional in a reference: both spellings give the same path.
    EXPECT_EQ(gaddr_book_path("bob/friends"), gaddr_book_path("bob/public_friends"));
    EXPECT_EQ(gaddr_book("bob/public_friends"), "f = f@example.org\n");
    // An empty result means every listed reference exists, with leading spaces skipped. Otherwise
    // the missing reference is returned, or a message for a malformed one.
    EXPECT_EQ(gaddr_book_check(" bob/friends, bob/public_friends"), "");
    EXPECT_EQ(gaddr_book_check("bob/friends,nobody/friends"), "nobody/friends");
    EXPECT_NE(gaddr_book_check("bobfriends").find("No / in bobfriends"), std::string::npos);
    EXPECT_NE(gaddr_book_check("bob/").find("Invalid group address book name"), std::string::npos);
    // A "..", a dot in the name or a second slash gives an empty path.
    for (const char* bad : {"bob/../../x", "bob/a.b", "a/b/c"}) EXPECT_EQ(gaddr_book_path(bad), "") << bad;
}

TEST_F(Abook, RecipientPickListEncodesAndExpandsGroupsAtSending) {
    // The book holds a group alias, an entry whose value carries markup, and a bare address with
    // no "=".
    put_book("main", "team = a@example.org, b@example.org\nevil = <script>x@example.org\nplain@example.org\n");
    xu.addr_books = "main";
    xu.ufrom[0] = "zed <zed@example.org>";
    xu.ufrom[1] = "amy@example.org";
    ini_set(I_HELPEMAIL, "help@example.org");
    // user_picklist fills the "tolist" variable: a "(none)" option first, and the recent
    // from-addresses sorted ahead of the help address. A group alias is offered by its alias as
    // the option value.
    user_picklist();
    std::string list = var_find("tolist");
    EXPECT_EQ(list.find("<option>(none)"), 0u);
    EXPECT_NE(list.find("<option value=\"team\">team"), std::string::npos) << list;
    EXPECT_NE(list.find("<option value=\"help@example.org\">"), std::string::npos);
    EXPECT_NE(list.find("<option value=\"plain@example.org\">"), std::string::npos);
    // No raw "<script>" reaches the list, so entry text is encoded before it is put into the HTML.
    EXPECT_EQ(list.find("<script>"), std::string::npos);
    // The recent addresses come first, sorted.
    EXPECT_LT(list.find("amy@example.org"), list.find("zed@example.org"));
    EXPECT_LT(list.find("zed@example.org"), list.find("help@example.org"));
    // With I_NO_PICK_IN_TOLIST set, the recent from-addresses are left out.
    ini_set(I_NO_PICK_IN_TOLIST, "true");
    user_picklist();
    EXPECT_EQ(std::string(var_find("tolist")).find("amy@example.org"), std::string::npos);
}

TEST_F(Abook, PickListStopsAtItsSize) {
    std::string book;
    // Fifty entries against a limit of five.
    for (int i = 0; i < 50; i++) book += "n" + std::to_string(i) + " = n" + std::to_string(i) + "@example.org\n";
    put_book("main", book);
    xu.addr_books = "main";
    ini_set(I_PICK_ABOOK_MAX, "5");
    user_picklist();
    std::string list = var_find("tolist");
    size_t options = 0;
    // Only options carrying a value are counted, so "(none)" is not.
    for (size_t at = list.find("<option value="); at != std::string::npos; at = list.find("<option value=", at + 1))
        options++;
    // The limit is checked as at most five, and the lower bound shows that the limit does not
    // empty the list.
    EXPECT_LE(options, 5u);
    EXPECT_GT(options, 0u);
}

// abooks_picklist builds two selects from xu.addr_books: addr_books marks the abook_only book and
// addr_booksa marks xadd_book. abook_only is also set as its own variable.
TEST_F(Abook, BookSelectionListsMarkTheChosenBooks) {
    xu.addr_books = "main,work";
    xu.abook_only = "work";
    xu.xadd_book = "main";
    abooks_picklist();
    EXPECT_NE(std::string(var_find("addr_books")).find("<option selected value=\"work\">work"), std::string::npos);
    EXPECT_NE(std::string(var_find("addr_booksa")).find("<option selected value=\"main\">main"), std::string::npos);
    EXPECT_STREQ(var_find("abook_only"), "work");
}

}  // namespace
