// The whole program, run as a CGI process in the test's directory, with a
// small settings file and an error template.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "request_fixture.h"

class Program : public RequestTest {
protected:
    std::string out, log;
    int status = -1;
    void SetUp() override {
        RequestTest::SetUp();
        mkdir((dir + "/tpl").c_str(), 0700);
        std::ofstream(dir + "/tpl/error.tpl") << "ERRORPAGE\n";
        std::ofstream(dir + "/site.ini") << "templates " << dir << "/tpl\nworkarea " << dir
                                         << "\ndebug true\nlog query form\nlog_file " << dir << "/site.log\n";
    }
    // env: extra "NAME=value" words; args after the program name.
    void run(const std::string& env, const std::string& args = "", const std::string& input = "") {
        remove((dir + "/site.log").c_str());
        std::string in = dir + "/stdin";
        std::ofstream(in, std::ios::binary) << input;
        std::string cmd = "cd '" + dir + "' && env -i SCRIPT_NAME=/cgi-bin/site.cgi " + env + " " +
                          QP_TEST_BIN_DIR "/quillpad -ini '" + dir + "/site' " + args + " <'" + in + "' >'" +
                          dir + "/out' 2>/dev/null";
        int rc = system(cmd.c_str());
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        out = slurp(dir + "/out");
        log = slurp(dir + "/site.log");
    }
    int count(const std::string& what) const {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    }
};

