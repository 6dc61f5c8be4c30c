#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/nhash.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"

namespace {

const std::string qpwhere = QP_TEST_BIN_DIR "/qpwhere";

// Runs qpwhere with its arguments and standard input given; the output.
std::string run(const std::vector<std::string>& args, const std::string& input, int* status) {
    char in_path[] = "/tmp/qp_where_in_XXXXXX";
    int fd = mkstemp(in_path);
    if (fd < 0) return "(no temp file)";
    FILE* f = fdopen(fd, "w");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    // Each argument goes through single quotes so that the shell passes it
    // as one word, byte for byte.
    std::string cmd = "'" + qpwhere + "'";
    for (const std::string& a : args) {
        cmd += " '";
        for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += "'";
    }
    cmd += " < ";
    cmd += in_path;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        *status = pclose(p);
    }
    remove(in_path);
    return out;
}

const char* const prompt = "Enter username: ";

}  // namespace

TEST(Qpwhere, EmptyLineOrEndOfInput) {
    for (const char* input : {"\n", "", "  \t\r\n"}) {
        int status = -1;
        EXPECT_EQ(run({}, input, &status), std::string(prompt) + "n_a0/a0/") << input;
        EXPECT_EQ(status, 0);
    }
}

TEST(Qpwhere, PercentIsEncoded) {
    int status = -1;
    std::string out = run({"a%b@h"}, "", &status);
    EXPECT_EQ(out, nhash("a_9b_Ph"));
    EXPECT_NE(out.find("a_9b"), std::string::npos);
}

TEST(Qpwhere, SamePathAsTheProgramWithNameHashing) {
    ini_clear();
    ini.work.clear();
    ini_set(I_HASH_METHOD, "nhash");
    udir = UserDirState{};
    ini_set(I_WORKAREA, "/w");
    const std::string logins[] = {
        "jo.smith@pop.example.com", "Bob@host", "bob@host", "a b@c", "../../etc/passwd@x", "user+tag@mail.example.org",
        "\xc3\xa9l\xc3\xa8ve@h", "quote'and\"dq@h", std::string(600, 'z') + "@h", std::string(480, 'y') + "@h", "~!#$%^&*()@h",
    };
    for (const std::string& login : logins) {
        std::string program = nhash_relpath(login);
        // The program's full path keeps the 511-character bound of the layout.
        EXPECT_EQ(user_dir(login), ("/w/" + program).substr(0, 511)) << login;
        int status = -1;
        EXPECT_EQ(run({login}, "", &status), program) << login;
        EXPECT_EQ(status, 0);
        if (login.size() < 500) EXPECT_EQ(run({}, login + " \r\n", &status), prompt + program) << login;
    }
    ini_clear();
    udir = UserDirState{};
}
