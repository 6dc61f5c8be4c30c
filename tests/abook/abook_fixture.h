// A logged-in user with a directory of their own, for tests of address
// books and of the sending code that looks aliases up in them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/files.h"
#include "quillpad/abook/abook.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

class Abook : public ::testing::Test {
protected:
    std::string root;
    const std::string login = "alice@pop.example.org";

    void SetUp() override {
        char tmpl[] = "/tmp/qp_abook_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ini_clear();
        ini_set(I_WORKAREA, (root + "/").c_str());
        ini_set(I_HASH_METHOD, "nhash");
        qlog = LogState{};
        qlog.pre_ini = false;
        qlog.log_file = root + "/test.log";
        user_data_reset();
        cgi_reset_for_tests();
        var_clear();
        abook_reset();
        xu.xuser = login;
        xu.xpop_name[0] = "pop.example.org";
        udir.current_login = login;
        create_dir(user_dir(login) + "/");
    }
    void TearDown() override {
        abook_reset();
        user_data_reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string book_path(const std::string& name) { return user_fname(name + ".abk"); }
    void put_book(const std::string& name, const std::string& text) { test_files::write_file(book_path(name), text); }
    // A group book published by another user of the same POP host.
    void put_group(const std::string& owner, const std::string& name, const std::string& text) {
        std::string dir = user_dir(owner + "@pop.example.org");
        create_dir(dir + "/");
        test_files::write_file(dir + "/public_" + name + ".abk", text);
    }
};
