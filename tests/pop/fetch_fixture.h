// A work area with one user whose POP3 account points at a loopback server,
// and clean fetch state for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "common/files.h"
#include "pop/pop_session_fake.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/index.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

namespace fetch_test {

inline std::string slurp(const std::string& path) { return test_files::read_file(path); }
inline void spit(const std::string& path, const std::string& text) { test_files::write_file(path, text); }
using test_files::mode_of;

// A JSON string literal (control bytes escaped, so NULs survive).
inline std::string json_str(const std::string& s) {
    // Reading bytes as unsigned char keeps bytes of 0x80 and above out of the control branch, so
    // they are copied unchanged.
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Keyword arguments of the fake server: the messages plus extra JSON members.
inline std::string fake_args(const std::vector<std::string>& msgs, const std::string& extra = "") {
    // E.g. fake_args({"a"}, "\"x\": 1") gives {"messages": ["a"], "x": 1}.
    std::string j = "{\"messages\": [";
    for (size_t i = 0; i < msgs.size(); i++) j += (i ? ", " : "") + json_str(msgs[i]);
    j += "]";
    if (!extra.empty()) j += ", " + extra;
    return j + "}";
}

// Message k with LF line ends.
inline std::string mail(int k, const std::string& body = "hello\n") {
    return "From: Sender " + std::to_string(k) + " <s" + std::to_string(k) + "@example.test>\n"
           "Subject: message " + std::to_string(k) + "\n"
           "Message-ID: <m" + std::to_string(k) + "@example.test>\n\n" + body;
}

// Forget the state of one "request".
inline void reset_request_state() {
    acct_test::reset_account_state();
    pop_reset();
    fetch_reset();
    // The index is freed before fldst is replaced by an empty state.
    idx_free(fldst.mainidx);
    fldst = FolderState{};
}

class FetchArea : public ::testing::Test {
protected:
    std::string root;
    const std::string login = "alice@127.0.0.1";

    void SetUp() override {
        // mkdtemp fills in the XXXXXX. root has no trailing slash, while the work area setting is
        // given one.
        char tmpl[] = "/tmp/qp_fetch_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ini_clear();
        ini_set(I_WORKAREA, (root + "/").c_str());
        ini_set(I_HASH_METHOD, "nhash");
        ini_set(I_LOCK_WAIT, "5");
        ini_set(I_LOCK_OLD, "300");
        ini_set(I_POP_TIMEOUT, "3");
        ini_set(I_POP_RETRY, "0");
        // The net timeout is set directly as well as in the ini, and TearDown puts it back to 30.
        net.pop_timeout = 3;
        qlog.log_file = root + "/test.log";
        qlog.dodebug = true;
        qlog.pre_ini = false;
        reset_request_state();
        fetch_hooks = FetchHooks{};
        udir.current_login = login;
        fill_user();
    }
    void TearDown() override {
        // Closes any POP connection a test left open before its state is reset.
        pop_close();
        reset_request_state();
        fetch_hooks = FetchHooks{};
        ini_clear();
        net.pop_timeout = 30;
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing in teardown.
        std::filesystem::remove_all(root, ec);
    }
    // One POP account in slot 0 and a single folder. Tests that wipe state in a loop call this
    // again.
    void fill_user() {
        xu.xuser = login;
        xu.xpop_name[0] = "127.0.0.1";
        xu.xpop_user[0] = "alice";
        xu.xpop_pass[0] = "alicepw";
        xu.xfld_name[0] = "New Mail";
        xu.nxfld = 1;
    }
    void use_port(int port) {
        ASSERT_GT(port, 0);
        ini_set(I_PORT, std::to_string(port).c_str());
        pops.port0 = -1;
    }
    // One inbox check as the list page makes it.
    int fetch() { return fetch_account(0); }
    // The inbox index as stored.
    std::vector<IdxRec> inbox() {
        // Clearing the index first means the records come from the index as read from disk.
        fldst.mainidx = FolderIndex{};
        EXPECT_EQ(fld_readxov(0), 1) << f_error_text();
        return fldst.mainidx.recs;
    }
    std::string item(int id, int folder = 0) { return slurp(fld_item(folder, id)); }
    std::string dir(int folder = 0) {
        std::string p = fld_file(folder, "index.dat");
        // Cuts off the 9 characters of "index.dat", leaving the prefix that file names are
        // appended to.
        return p.substr(0, p.size() - 9);
    }
    // Names in a folder's directory starting with a prefix.
    std::vector<std::string> names(const std::string& prefix, int folder = 0) {
        return test_files::names_with(dir(folder), prefix);
    }
    std::string log() const { return slurp(qlog.log_file); }
};

// std::stoi throws if the id field is not a number.
inline int id_of(const IdxRec& r) { return std::stoi(r.str(H_ID)); }

}  // namespace fetch_test
