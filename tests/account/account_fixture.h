// A fresh work area and clean account state for each test.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

namespace acct_test {

using test_files::exists;
using test_files::mode_of;
using test_files::names_with;
using test_files::read_file;
using test_files::write_file;

// A lock file as a live process of another request holds it: its content
// line, and a flock on it for as long as this object lives.
class ForeignLock {
public:
    ForeignLock(const std::string& path, const std::string& content) {
        write_file(path, content);
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~ForeignLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

private:
    int fd_ = -1;
};

// Resets every piece of process-wide state the account code uses.
inline void reset_account_state() {
    user_lock_reset();
    user_data_reset();
    g.ui_changed = false;
    g.gcmd.clear();
    cgi_reset_for_tests();
    qlog.etext.clear();
}

class WorkArea : public ::testing::Test {
protected:
    std::string root;
    const std::string login = "alice@pop.example.org";

    void SetUp() override {
        char tmpl[] = "/tmp/qp_acct_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ini_clear();
        ini_set(I_WORKAREA, (root + "/").c_str());
        ini_set(I_HASH_METHOD, "nhash");
        ini_set(I_LOCK_WAIT, "5");
        ini_set(I_LOCK_OLD, "300");
        ini_set(I_USER_PREFIX, "u_");
        ini_set(I_PORT, "110");
        qlog.log_file = root + "/test.log";
        reset_account_state();
        udir.current_login = login;
    }
    void TearDown() override {
        reset_account_state();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string dir() const { return user_dir(login); }
    std::string data() const { return user_file(login); }

    // A minimal valid user: slot 0 host and user, one folder.
    void fill_user() {
        xu.xuser = login;
        xu.xpop_name[0] = "pop.example.org";
        xu.xpop_user[0] = "alice";
        xu.xpop_pass[0] = "s3cret";
        xu.xfld_name[0] = "New Mail";
        xu.nxfld = 1;
    }
    // Writes the current xu as the user's file, then forgets it.
    void store_user() {
        g.ui_changed = true;
        user_write();
        user_lock_reset();
        user_data_reset();
        g.ui_changed = false;
    }
    int read_user(int for_login = 0) {
        xu.xuser = login;
        return user_getinfo(for_login, 0);
    }
};

}  // namespace acct_test
