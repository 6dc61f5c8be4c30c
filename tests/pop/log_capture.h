// Sends the log to a fresh file for one test and reads it back.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "quillpad/config/log.h"

class LogCapture {
public:
    LogCapture() : saved_file_(qlog.log_file), saved_debug_(qlog.dodebug), saved_pre_ini_(qlog.pre_ini) {
        path_ = "/tmp/qp_test_log_" + std::to_string(getpid()) + "_" + std::to_string(counter()++) + ".log";
        std::remove(path_.c_str());
        qlog.log_file = path_;
        qlog.dodebug = true;
        qlog.pre_ini = false;  // write at once instead of holding start-up lines
    }
    ~LogCapture() {
        std::remove(path_.c_str());
        qlog.log_file = saved_file_;
        qlog.dodebug = saved_debug_;
        qlog.pre_ini = saved_pre_ini_;
    }
    std::string text() const {
        std::ifstream f(path_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string path_, saved_file_;
    bool saved_debug_, saved_pre_ini_;
};
