// Temp directory, clean settings and a readable log for the config tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"

// Each config test gets its own temporary directory, cleared settings, a fresh RequestState and
// LogState, and a log file inside that directory. With pre_ini off, log lines go straight to the
// file instead of being held for startup.
class ConfigTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/qp_cfg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ini_clear();
        g = RequestState{};
        g.gcl = true;  // no HTTP header in the test output
        qlog = LogState{};
        qlog.pre_ini = false;
        qlog.log_file = dir + "/test.log";
    }
    // Removes the whole temporary directory and fails the test if that does not succeed.
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Reads the file that qlog.log_file names at call time, so it follows tests that point the log
    // elsewhere.
    std::string log_text() const { return slurp(qlog.log_file); }
};
