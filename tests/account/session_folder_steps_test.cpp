// The folder steps as the login, logout and session-check commands run
// them: who may trigger them, and what the user data records afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "account/account_fixture.h"
#include "common/capture.h"
#include "folder/folder_fixture.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/login.h"
#include "quillpad/account/session.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

using acct_test::WorkArea;

// The fixture writes logout and ok templates under the work area and sets the primary host and a
// 60-minute idle limit. Checksums are off because log_time is edited directly, and the trash is
// emptied on exit.
class SessionFolderSteps : public WorkArea {
protected:
    static constexpr int64_t kCode = 777001;
    // now is read once per test, so last_login, log_time and the login form's tcode all come from
    // the same instant.
    const long now = static_cast<long>(time(nullptr));

    void SetUp() override {
        WorkArea::SetUp();
        session_reset();
        tpl = TplState{};
        var_clear();
        g.remote_addr = "10.1.2.3";
        g.contdone = true;
        g.path_script = "/cgi/qp";
        g.gcl = false;
        unsetenv("HTTP_COOKIE");
        std::string tdir = root + "/tpl";
        std::filesystem::create_directories(tdir);
        acct_test::write_file(tdir + "/logout.tpl", "LOGGED-OUT %%pre_error%%\n");
        acct_test::write_file(tdir + "/ok.tpl", "OK-PAGE\n");
        ini_set(I_TEMPLATES, tdir.c_str());
        ini_set(I_POPHOST, "pop.example.org");
        ini_set(I_AUTO_LOGOUT_MINS, "60");
        ini_set(I_NO_CHECKSUM, "true");  // the tests move "log_time" by hand
        ini_set(I_EMPTY_TRASH_ON_EXIT, "true");
    }
    void TearDown() override {
        session_reset();
        WorkArea::TearDown();
    }

    // A user logged in `idle` seconds ago (by the user data's idle clock),
    // with two cached inbox messages (one unseen), one in the trash.
    void user_with_mail(long idle, bool logged_in = true) {
        fill_user();
        xu.xlast_login = logged_in ? now : 0;
        xu.xremote_addr = g.remote_addr;
        xu.xdiskuse = 1 << 20;
        store_user();
        ASSERT_EQ(session_code_write(kCode), 1);
        set_file_value("log_time", std::to_string(now - idle));
        add_message(0, "cached", "1", "unseen,");
        add_message(0, "local", "0", "read,");
        add_message(1, "binned", "0", "read,");  // folder 1: the default trash
    }
    // The search looks for "\nkey " so it matches a whole key that is not on the first line. The
    // text from the newline up to the end of that line is replaced with "key value".
    void set_file_value(const std::string& key, const std::string& value) {
        std::string data = acct_test::read_file(data_path());
        size_t at = data.find("\n" + key + " ");
        ASSERT_NE(at, std::string::npos) << key;
        size_t eol = data.find('\n', at + 1);
        data.replace(at + 1, eol - at - 1, key + " " + value);
        acct_test::write_file(data_path(), data);
    }
    // start skips the newline, the key and the space (key.size() + 2). A missing key gives "".
    std::string file_value(const std::string& key) {
        std::string data = acct_test::read_file(data_path());
        size_t at = data.find("\n" + key + " ");
        if (at == std::string::npos) return "";
        size_t start = at + key.size() + 2;
        return data.substr(start, data.find('\n', start) - start);
    }
    std::string data_path() const { return user_file(login); }
    // Reads folder n's index, adds a record with the given subject, flags and remote, then writes
    // the message file at the folder's path for that id.
    void add_message(int n, const std::string& subject, const char* remote, const char* flags) {
        ASSERT_TRUE(fld_readxov(n));
        int id = fld_addxov(make_rec({{H_X_UIDL, "u-" + subject},
                                      {H_FLAGS, flags},
                                      {H_MESSAGE_ID, "<" + subject + "@x>"},
                                      {H_SUBJECT, subject},
                                      {H_FROM, "bob@example.com"},
                                      {H_POPHOST, "pop.example.org"},
                                      {H_REMOTE, remote},
                                      {H_POPUSER, "alice"},
                                      {H_BYTES, "100"}}));
        ASSERT_GE(id, 0);
        std::string path = fld_msg_path(n, id);
        create_dir(path);
        acct_test::write_file(path, "Subject: " + subject + "\n\nbody\n");
    }
    // Each message appears as "subject[flags] " in index order, so a whole folder can be compared
    // as one string.
    std::string subjects_and_flags(int n) {
        EXPECT_TRUE(fld_readxov(n));
        std::string out;
        for (const IdxRec& r : fldst.mainidx.recs) out += r.str(H_SUBJECT) + "[" + r.str(H_FLAGS) + "] ";
        return out;
    }
    // A fresh request carrying the given token.
    void new_request(const std::string& token) {
        session_reset();
        user_lock_reset();
        user_data_reset();
        cgi_reset_for_tests();
        qlog.etext.clear();
        fldst = FolderState{};
        g.ui_changed = false;
        if (!token.empty()) query_put("utoken", token.c_str());
    }
    std::string owners_token() { return token_text(login, std::to_string(kCode), token_seed_now()); }
    template <class F>
    std::string page(F&& run) {
        return captured_page(std::forward<F>(run));
    }
};

// The owner's valid token shows the logout page. The cached message is removed, the local one is
// kept, and the trash is emptied. last_login and the stored session code both become 0.
TEST_F(SessionFolderSteps, LogoutByTheOwnerCleansTheFolders) {
    user_with_mail(60);
    new_request(owners_token());
    int r = 0;
    std::string out = page([&] { r = r_logout(0); });
    EXPECT_EQ(r, 1);
    EXPECT_NE(out.find("LOGGED-OUT"), std::string::npos);
    EXPECT_EQ(subjects_and_flags(0), "local[read,] ");
    EXPECT_EQ(subjects_and_flags(1), "");
    EXPECT_EQ(file_value("last_login"), "0");
    EXPECT_EQ(session_code_read(), 0);
}

// Each case rebuilds the user's directory and then tries to log out without a proven session: the
// folders must be exactly as written.
TEST_F(SessionFolderSteps, LogoutWithoutAProvenSessionLeavesTheFolders) {
    struct Case {
        const char* name;
        bool logged_in;
        bool owners_token;
    } cases[] = {
        {"logged-out user, bare login name", false, false},
        {"logged-out user, old token", false, true},
        {"logged-in user, wrong code", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(user_dir(login));
        // A fresh request before user_with_mail, so nothing from the previous case is in memory
        // when the user is written.
        new_request("");
        user_with_mail(60, c.logged_in);
        // "_00" carries code 0, which does not match kCode.
        new_request(c.owners_token ? owners_token() : login + "_00");
        page([] { r_logout(0); });
        EXPECT_EQ(subjects_and_flags(0), "cached[unseen,] local[read,] ");
        EXPECT_EQ(subjects_and_flags(1), "binned[read,] ");
    }
}

// Two hours idle is past the 60-minute limit. The check refuses and drops the cached message but
// keeps the trash. Disk use goes down and last_login becomes 0, so the next check with the same
// token reports the user as not logged in.
TEST_F(SessionFolderSteps, IdleTimeOutDropsTheCacheAndEndsTheSession) {
    user_with_mail(2 * 3600);
    new_request(owners_token());
    sess.quiet = true;
    EXPECT_EQ(user_checkauth(), 0);
    EXPECT_NE(std::string(f_error_text()).find("Login timed out after 60 mins"), std::string::npos);
    EXPECT_EQ(subjects_and_flags(0), "local[read,] ");
    EXPECT_EQ(subjects_and_flags(1), "binned[read,] ");  // the trash waits for logout or login
    // The disk use the removal changed is kept, and the session stays over
    // although writing restarted the idle clock.
    EXPECT_LT(std::stol(file_value("diskuse")), 1L << 20);
    EXPECT_EQ(file_value("last_login"), "0");
    new_request(owners_token());
    sess.quiet = true;
    EXPECT_EQ(user_checkauth(), 0);
    EXPECT_NE(std::string(f_error_text()).find("Not currently logged in"), std::string::npos);
}

// A token that does not match the code gets no cleanup from the timeout: the folders and the user
// file stay byte for byte the same.
TEST_F(SessionFolderSteps, IdleTimeOutOfAForeignTokenChangesNothing) {
    user_with_mail(2 * 3600);
    const std::string before = acct_test::read_file(data_path());
    new_request(login + "_00");
    sess.quiet = true;
    EXPECT_EQ(user_checkauth(), 0);
    EXPECT_EQ(subjects_and_flags(0), "cached[unseen,] local[read,] ");
    EXPECT_EQ(acct_test::read_file(data_path()), before);
}

// The trash is emptied at login only when the absence is three hours and empty-on-exit is on; one
// hour, or the setting off, keeps it. In every case the inbox loses its unseen marks and a
// statistics line is written.
TEST_F(SessionFolderSteps, LoginAfterALongAbsence) {
    struct Case {
        const char* name;
        long idle;
        const char* on_exit;
        bool trash_emptied;
    } cases[] = {
        {"three hours, empty on exit", 3 * 3600, "true", true},
        {"one hour, empty on exit", 3600, "true", false},
        {"three hours, kept on exit", 3 * 3600, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(user_dir(login));
        std::filesystem::remove_all(root + "/stats");
        std::filesystem::create_directories(root + "/stats");
        ini_set(I_STATS_PATH, (root + "/stats").c_str());
        ini_set(I_EMPTY_TRASH_ON_EXIT, c.on_exit);
        new_request("");
        user_with_mail(c.idle, false);
        new_request("");
        g.g_ispost = true;  // a submitted login form
        form_put("user", "alice");
        form_put("pass", "s3cret");  // the cached password: no server to ask
        // The login form's time code comes from the same instant used for the stored times.
        form_put("tcode", tencode(now).c_str());
        form_put("page", "ok");
        int r = 0;
        std::string out = page([&] { r = r_login(0); });
        EXPECT_EQ(r, 1) << f_error_text();
        EXPECT_NE(out.find("OK-PAGE"), std::string::npos);
        EXPECT_EQ(subjects_and_flags(1), c.trash_emptied ? "" : "binned[read,] ");
        // The unseen marks of the inbox are gone; the cache itself stays.
        EXPECT_EQ(subjects_and_flags(0), "cached[] local[read,] ");
        // The statistics line: time, user, address, message count, disk use.
        std::string stats;
        // The statistics directory is read file by file and joined into one string, so the line
        // can be found whatever file name it has.
        for (auto& e : std::filesystem::directory_iterator(root + "/stats")) stats += acct_test::read_file(e.path());
        EXPECT_NE(stats.find(" " + login + " 10.1.2.3 "), std::string::npos) << stats;
        EXPECT_NE(file_value("last_login"), "0");
    }
    ini_set(I_STATS_PATH, "");
}

}  // namespace
