// A template directory in a temporary folder and a clean request per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "quillpad/config/log.h"
#include "common/capture.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

class TplFixture : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/qp_tpl_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ini_clear();
        ini_set(I_TEMPLATES, dir.c_str());
        var_clear();
        tpl = TplState{};
        g = RequestState{};
        g.contdone = true;  // no HTTP header in the captured page
        g.path_script = "/cgi/qp";
        qlog = LogState{};
        qlog.log_file = dir + "/test.log";
        enc = EncodeState{};
        cgi_reset_for_tests();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void put(const std::string& rel, const std::string& text) {
        std::filesystem::path p = std::filesystem::path(dir) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Shows a template and returns the page written.
    std::string show(const char* name) {
        return captured_page([&] { tpl_show(name); });
    }
    // Shows a one-file template made of text.
    std::string render(const std::string& text) {
        put("t.tpl", text);
        return show("t");
    }
};
