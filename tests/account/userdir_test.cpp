/*
 * Checks how a login name becomes a user directory under the work area with each of the two hash
 * methods. Method 1 uses a "u_" directory named from the first letters of the name. Method 2 uses
 * the path that nhash_relpath gives, under "n_". Further tests cover work ranges that send name
 * ranges to other roots, swapping the POP host, the per-user and per-folder file names, and
 * creating the directories on disk. The hash settings are cached in the global udir, so the
 * fixture resets it along with the ini settings before and after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lib/nhash.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"

namespace {

// Each test starts with no settings, no work ranges, a fresh udir and the work area "/srv/work".
// TearDown clears them again so nothing carries into later tests in the same process.
class UserDir : public ::testing::Test {
protected:
    void SetUp() override {
        ini_clear();
        ini.work.clear();
        udir = UserDirState{};
        ini_set(I_WORKAREA, "/srv/work");
    }
    void TearDown() override {
        ini_clear();
        ini.work.clear();
        udir = UserDirState{};
    }
    // The hash settings are read once per process: start over after a change.
    void method(const char* value) {
        ini_set(I_HASH_METHOD, value);
        // Zeroing udir.method makes the next hash_method() read I_HASH_METHOD again. Without it,
        // the method chosen earlier would stay in force.
        udir.method = 0;
    }
};

std::string pid() { return std::to_string(getpid()); }

}  // namespace

TEST_F(UserDir, HashMethodChoice) {
    struct Case {
        const char* value;
        int method;
    } cases[] = {{"", 1}, {"nhash", 2}, {"NHash", 2}, {"2", 2}, {"1", 1}, {"other", 1}};
    for (const Case& c : cases) {
        method(c.value);
        EXPECT_EQ(hash_method(), c.method) << c.value;
    }
    method("nhash");
    EXPECT_EQ(hash_method(), 2);
    // The cached method is not reset here, so the new setting is ignored and 2 stays.
    ini_set(I_HASH_METHOD, "1");  // kept for the rest of the process
    EXPECT_EQ(hash_method(), 2);
}

TEST_F(UserDir, BothMethodsUnderTheWorkArea) {
    // With method 1 and the default settings, the directory is "u_" plus the first two characters,
    // then the full name. A one-character name has no subdirectory. Letter case is kept, so
    // "Bob@h" and "bob@h" get different directories.
    EXPECT_EQ(user_dir("alice"), "/srv/work/u_al/alice");
    EXPECT_EQ(user_dir("a"), "/srv/work/u_a");
    EXPECT_EQ(user_dir("Bob@h"), "/srv/work/u_Bo/Bob@h");
    EXPECT_NE(user_dir("Bob@h"), user_dir("bob@h"));
    ini_set(I_HASH_NUM, "3");
    // Clearing the cached length makes I_HASH_NUM take effect, so three characters are used:
    // "u_ali".
    udir.hash_len = 0;
    EXPECT_EQ(user_dir("alice"), "/srv/work/u_ali/alice");

    method("nhash");
    // An empty login still gets a path under nhash, ending in a slash.
    EXPECT_EQ(user_dir(""), "/srv/work/n_a0/a0/");
    EXPECT_EQ(user_dir("jo.smith@pop.example.com"), "/srv/work/" + nhash_relpath("jo.smith@pop.example.com"));
    // Hostile names stay one directory below the hash levels.
    for (const char* login : {"../../etc@x", "a/b@c", "..", "a\\b@c"}) {
        std::string d = user_dir(login);
        EXPECT_EQ(d.find(".."), std::string::npos) << d;
        EXPECT_EQ(d.find('\\'), std::string::npos) << d;
        EXPECT_EQ(d.substr(0, 12), "/srv/work/n_") << d;
    }
    // A 2000-character name is cut so the whole path stays within 511 characters.
    EXPECT_LE(user_fname(std::string(2000, 'x')).size(), 511u);
}

TEST_F(UserDir, SlashOnlyWithAllowSlashInFirstMethod) {
    // By default "." and "/" become "_", in both the prefix and the leaf: "../x@h" gives
    // "u___/___x@h". With both allow settings on, the slash is kept, which gives the double slash
    // after "u_a/".
    EXPECT_EQ(user_dir("../x@h"), "/srv/work/u___/___x@h");
    ini_set(I_ALLOW_SLASH, "true");
    ini_set(I_ALLOW_DOT, "true");
    EXPECT_EQ(user_dir("a/b@h"), "/srv/work/u_a//a/b@h");
}

TEST_F(UserDir, WorkAreaFallbacks) {
    EXPECT_EQ(file_work("default.dat"), "/srv/work/default.dat");
    EXPECT_EQ(user_default(), "/srv/work/default.dat");
    ini_set(I_WORKAREA, "c:\\quill\\work\\");
    EXPECT_EQ(file_work("x"), "c:/quill/work/x");
    ini_set(I_WORKAREA, "");
    ini_set(I_TEMPLATES, "/srv/tpl");
    EXPECT_EQ(file_work("x"), "/srv/tpl/x");
    ini_set(I_TEMPLATES, "");
    EXPECT_EQ(file_work("x"), "x");
    EXPECT_EQ(file_work2("/d2/", "p"), "/d2/p");
    EXPECT_EQ(file_work2("/d2", "p"), "/d2/p");
}

// Ranges are tried in listed order, and a login matches when begin <= login < end by plain byte
// comparison. A missing trailing slash is added to the root, and an empty root means the work
// area.
TEST_F(UserDir, WorkRangesAreHalfOpenAndFirstMatchWins) {
    method("nhash");
    ini.work = {{"a", "m", "/disk1"}, {"m", "t", "/disk2/"}, {"t", "zz", ""}, {"0", "z", "/disk3"}};
    struct Case {
        const char* login;
        const char* root;
    } cases[] = {
        {"alice@h", "/disk1/"},  // also in the last range: the first one decides
        {"m", "/disk2/"},        // equal to the end of the first: the next one
        {"lz@h", "/disk1/"},     {"sam@h", "/disk2/"},
        {"t", "/srv/work/"},     // empty directory: the work area
        {"zz", "/srv/work/"},    // equal to the end: past every range
        {"Alice@h", "/disk3/"},  // plain byte comparison: 'A' < 'a'
        {"-x", "/srv/work/"},
    };
    // Each expected path is the root plus nhash_relpath(login), so only the choice of root is
    // under test.
    for (const Case& c : cases)
        EXPECT_EQ(user_dir(c.login), std::string(c.root) + nhash_relpath(c.login)) << c.login;
}

// When the host after the last '@' equals I_POPHOST, ignoring case, it is replaced by
// I_ORIGINAL_POPHOST before hashing. Users therefore keep the directory made under the old host.
// An empty original host turns the swap off.
TEST_F(UserDir, PopHostSubstitutionKeepsOldDirectory) {
    method("nhash");
    ini_set(I_POPHOST, "new.example.com");
    ini_set(I_ORIGINAL_POPHOST, "old.example.com");
    std::string old_dir = "/srv/work/" + nhash_relpath("jo@old.example.com");
    EXPECT_EQ(user_dir("jo@new.example.com"), old_dir);
    EXPECT_EQ(user_dir("jo@NEW.Example.com"), old_dir);
    EXPECT_EQ(user_dir("jo@a@new.example.com"), "/srv/work/" + nhash_relpath("jo@a@old.example.com"));
    EXPECT_EQ(user_dir("jo@other.example.com"), "/srv/work/" + nhash_relpath("jo@other.example.com"));
    EXPECT_EQ(user_dir("jo@"), "/srv/work/" + nhash_relpath("jo@"));
    ini_set(I_ORIGINAL_POPHOST, "");
    EXPECT_EQ(user_dir("jo@new.example.com"), "/srv/work/" + nhash_relpath("jo@new.example.com"));
}

// current_login picks the directory that user_fname and fld_file build on. Temporary names carry
// the process id, and user_file_new ends in ".dat" instead of ".tmp" when I_NO_RENAME is on.
// Folder -1 maps to "held".
TEST_F(UserDir, FilesOfTheCurrentUser) {
    udir.current_login = "alice";
    EXPECT_EQ(user_file("alice"), "/srv/work/u_al/alice/user.dat");
    EXPECT_EQ(user_file_new("alice"), "/srv/work/u_al/alice/user_" + pid() + ".tmp");
    ini_set(I_NO_RENAME, "true");
    EXPECT_EQ(user_file_new("alice"), "/srv/work/u_al/alice/user_" + pid() + ".dat");
    EXPECT_EQ(user_fname("puser.dat"), "/srv/work/u_al/alice/puser.dat");
    EXPECT_EQ(fld_file(0, "index.dat"), "/srv/work/u_al/alice/0/index.dat");
    EXPECT_EQ(fld_file(12, "m_3.dat"), "/srv/work/u_al/alice/12/m_3.dat");
    EXPECT_EQ(fld_file(-1, "index.dat"), "/srv/work/u_al/alice/held/index.dat");
    EXPECT_EQ(fld_file_new(2), "/srv/work/u_al/alice/2/index" + pid() + ".tmp");
    EXPECT_EQ(fld_file_new(-1), "/srv/work/u_al/alice/held/index" + pid() + ".tmp");
}

// Runs against a real temporary directory. create_dir makes every directory on the file's path
// with mode 0700 but not the file itself, and returns 1 again when they already exist. lib_mkdir
// returns 0 when the parent is missing.
TEST_F(UserDir, CreateDirMakesPrivateDirectoriesButNotTheFile) {
    char tmpl[] = "/tmp/qp_udir_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string base = tmpl;
    ini_set(I_WORKAREA, base.c_str());
    method("nhash");
    udir.current_login = "jo@h";
    std::string file = fld_file(0, "index.dat");
    EXPECT_EQ(create_dir(file), 1);
    EXPECT_EQ(create_dir(file), 1);  // existing directories are fine
    struct stat st;
    std::string folder = file.substr(0, file.rfind('/'));
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(user_dir("jo@h").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(stat(file.c_str(), &st), 0);
    EXPECT_EQ(lib_mkdir(base + "/one"), 1);
    EXPECT_EQ(lib_mkdir(base + "/one"), 1);
    EXPECT_EQ(lib_mkdir(base + "/missing/two"), 0);
    // Removes the temporary tree so repeated runs do not fill /tmp.
    std::system(("rm -rf '" + base + "'").c_str());
}
