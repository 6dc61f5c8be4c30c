// The harness's scripted fake POP3 server (tests/integration/harness), run as
// a child process for the C++ tests: it prints its port, serves until its
// standard input closes, and dies with the test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class FakePopProcess {
public:
    // json: keyword arguments of FakePop3, e.g. {"busy": 1} or {"uidl": false}.
    explicit FakePopProcess(const std::string& json) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::string path = std::string(QP_TEST_SRC_DIR) + "/tests/integration";
            setenv("PYTHONPATH", path.c_str(), 1);
            execl("/usr/bin/python3", "python3", "-m", "harness.cli", "fake", "pop3", json.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        FILE* f = fdopen(out[0], "r");
        char line[128];
        if (f && fgets(line, sizeof line, f) && sscanf(line, "PORT=%d", &port_) == 1) {
        }
        if (f) fclose(f);
    }
    ~FakePopProcess() {
        if (stdin_ >= 0) close(stdin_);  // the fake stops at end of input
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100; i++) {
                if (waitpid(pid_, &status, WNOHANG) == pid_) return;
                usleep(50000);
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};
