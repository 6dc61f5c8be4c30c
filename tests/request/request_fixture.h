// Shared set-up of the request tests: a fresh temp directory, clean request
// tables and a log file the test can read.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/state.h"

class RequestTest : public ::testing::Test {
protected:
    std::string dir;
    FILE* body = nullptr;

    void SetUp() override {
        char tmpl[] = "/tmp/qp_req_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* v : {"QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE", "HTTP_COOKIE"}) unsetenv(v);
        g = RequestState{};
        cgi_reset_for_tests();
        ini_clear();
        ini.values[I_WORKAREA] = dir;
        qlog = LogState{};
        qlog.pre_ini = false;
        qlog.log_file = dir + "/test.log";
    }
    void TearDown() override {
        if (body) fclose(body);
        g.input = nullptr;
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The request body comes from this text; CONTENT_LENGTH is its size
    // unless a length is given.
    void set_body(const std::string& text, long length = -1) {
        body = tmpfile();
        fwrite(text.data(), 1, text.size(), body);
        rewind(body);
        g.input = body;
        setenv("CONTENT_LENGTH", std::to_string(length < 0 ? static_cast<long>(text.size()) : length).c_str(), 1);
    }
    std::string log_text() const { return slurp(qlog.log_file); }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};
