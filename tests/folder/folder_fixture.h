// A throw-away work area with one logged-in user, for the folder tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/index.h"
#include "quillpad/folder/index_sort.h"

// A record with the given slots set; every other slot unset.
inline IdxRec make_rec(std::initializer_list<std::pair<int, std::string>> slots) {
    IdxRec r;
    for (const auto& [slot, value] : slots) r.set(slot, value);
    return r;
}

// An index line of `nfields` tab-separated fields ("f0", "f1", ...) with the
// given values in front, ended by a newline.
inline std::string make_line(std::initializer_list<std::string> front, int nfields) {
    std::string line;
    int i = 0;
    for (const auto& v : front) {
        if (i >= nfields) break;
        line += v;
        line += '\t';
        i++;
    }
    for (; i < nfields; i++) line += "f" + std::to_string(i) + "\t";
    line += '\n';
    return line;
}

class FolderTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        char tmpl[] = "/tmp/qp_folder_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ini_clear();
        ini_set(I_WORKAREA, root.c_str());
        udir.current_login = "alice@pop.example";
        qlog.log_file = root + "/test.log";
        qlog.etext.clear();
        fldst = FolderState{};
        fld_hooks = FolderHooks{};
        xu = UserData{};
        xu.xnextid = 100;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::string index_path(int n) { return fld_file(n, "index.dat"); }

    void write_file(const std::string& path, const std::string& text) {
        create_dir(path);
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    int mode_of(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    int serial = 0;
    // A full record for message `id` as the fetch code would store it; id 0
    // takes the next serial number for its identity and Message-ID.
    IdxRec message(int id, const std::string& subject, const std::string& bytes = "1000") {
        std::string key = std::to_string(id ? id : serial++);
        return make_rec({{H_ID, std::to_string(id)},
                         {H_X_UIDL, "uidl" + key},
                         {H_FLAGS, "new,"},
                         {H_MESSAGE_ID, "<m" + key + "@x>"},
                         {H_SUBJECT, subject},
                         {H_FROM, "bob@example.com"},
                         {H_POPHOST, "pop.example"},
                         {H_REMOTE, "0"},
                         {H_POPUSER, "alice"},
                         {H_BYTES, bytes}});
    }
    std::vector<std::string> subjects() {
        std::vector<std::string> out;
        for (const IdxRec& r : fldst.mainidx.recs) out.push_back(r.str(H_SUBJECT));
        return out;
    }
};
