// A fresh work area and clean account state for each test.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

namespace acct_test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline int mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Names in a directory that match a prefix.
inline std::vector<std::string> names_with(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
    }
    return out;
}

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
