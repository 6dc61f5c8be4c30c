/*
 * Tests the qpwhere tool by running the built program through the shell and comparing what it
 * prints with the user directory path the library computes for the same login. run writes the
 * given text to a temporary file, feeds it as standard input, and returns the captured output
 * along with the wait status from pclose. The tests set the shared ini and udir state before
 * calling user_dir, so each test clears that state again at the end.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/nhash.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"

namespace {

const std::string qpwhere = QP_TEST_BIN_DIR "/qpwhere";

// Runs qpwhere with its arguments and standard input given; the output.
std::string run(const std::vector<std::string>& args, const std::string& input, int* status,
                const char* redirect = "2>/dev/null") {
    // If no temporary file can be made, the returned text matches no expected output.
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
        // Each single quote becomes '\'', which closes the quoting, adds an escaped quote and
        // reopens, so quote'and is passed as 'quote'\''and'.
        for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += "'";
    }
    // redirect is appended as it stands. The default drops standard error, and "2>&1 >/dev/null"
    // keeps only standard error, because the shell applies the redirections from left to right.
    cmd += " < ";
    cmd += in_path;
    cmd += " ";
    cmd += redirect;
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

// A blank line, end of input and a line of only whitespace all give the prompt and the same fixed
// path, with status 0.
TEST(Qpwhere, EmptyLineOrEndOfInput) {
    for (const char* input : {"\n", "", "  \t\r\n"}) {
        int status = -1;
        EXPECT_EQ(run({}, input, &status), std::string(prompt) + "n_a0/a0/\n") << input;
        EXPECT_EQ(status, 0);
    }
}

// The expected output is nhash of the login with its characters encoded, and the encoded form of
// the name must show in that output.
TEST(Qpwhere, PercentIsEncoded) {
    int status = -1;
    std::string out = run({"a%b@h"}, "", &status);
    EXPECT_EQ(out, nhash("a_9b_Ph") + "\n");
    EXPECT_NE(out.find("a_9b"), std::string::npos);
}

// With nhash naming and workarea /w, user_dir must equal /w/ plus nhash_relpath, cut to 511
// characters. Without -ini, qpwhere falls back to nhash naming, so its output must equal
// nhash_relpath for every login, including capitals, spaces, path steps, quotes, non-ASCII bytes
// and 600-character names. Logins of 500 characters or more are tried only as an argument. On
// standard input, the trailing space and CR are ignored.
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
        EXPECT_EQ(run({login}, "", &status), program + "\n") << login;
        EXPECT_EQ(status, 0);
        if (login.size() < 500) EXPECT_EQ(run({}, login + " \r\n", &status), prompt + program + "\n") << login;
    }
    ini_clear();
    udir = UserDirState{};
}

// Without the site's settings the tool can only guess the naming: it says
// which one it used, on standard error, so the printed path stays usable.
TEST(Qpwhere, WithoutSettingsNamesTheNamingOnStderr) {
    int status = -1;
    // Standard output goes to /dev/null, so only the note on standard error is captured.
    std::string both = run({"bob@h"}, "", &status, "2>&1 >/dev/null");
    EXPECT_NE(both.find("hash_method nhash"), std::string::npos) << both;
    EXPECT_NE(both.find("-ini"), std::string::npos) << both;
    std::string help = run({"--help"}, "", &status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(help.rfind("Usage: qpwhere [-ini FILE] [LOGIN]\n", 0), 0u) << help;
    // -ini without a file name exits with 2, and a settings file that cannot be read exits with 1.
    run({"-ini"}, "", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    run({"-ini", "/nonexistent/site.ini", "bob@h"}, "", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// With the site's settings file the tool prints the full path of the
// directory the program really made, whatever the site's naming.
TEST(Qpwhere, WithTheSiteSettingsPrintsTheProgramsFullPath) {
    // For each case the test writes site.ini and loads it into the library with defaults filled
    // in. The path from user_dir must lie under the temporary directory, and qpwhere given the
    // same file must print that path both for an argument and from standard input. For the library
    // call, a login without @ gets the site's pophost appended, while qpwhere gets the bare name.
    char tmpl[] = "/tmp/qp_where_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct {
        const char* name;
        std::string settings;
        std::string login;
    } cases[] = {
        {"default hashing", "workarea " + dir + "/w\npophost mail.example.net:1100\n", "alice@mail.example.net"},
        {"name without host gets the site's", "workarea " + dir + "/w\npophost mail.example.net\n", "alice"},
        {"name hashing", "workarea " + dir + "/w\nhash_method nhash\n", "bob@h"},
        {"hash length", "workarea " + dir + "/w\nhash_num 3\n", "carol@h"},
        {"work range", "workarea " + dir + "/w\nwork a z " + dir + "/other\n", "dave@h"},
        {"renamed pop host", "workarea " + dir + "/w\npophost new.example\noriginal_pophost old.example\n",
         "erin@new.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini_path = dir + "/site.ini";
        FILE* f = fopen(ini_path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(c.settings.c_str(), f);
        fclose(f);
        ini_clear();
        ini.work.clear();
        udir = UserDirState{};
        ASSERT_EQ(ini_read_file(ini_path.c_str()), 1);
        ini_fill_defaults();
        std::string login = c.login;
        // The appended host is the pophost of the case "name without host gets the site's".
        if (login.find('@') == std::string::npos) login += "@mail.example.net";
        const std::string program = user_dir(login);
        EXPECT_EQ(program.rfind(dir + "/", 0), 0u) << program;
        int status = -1;
        EXPECT_EQ(run({"-ini", ini_path, c.login}, "", &status), program + "\n");
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(run({"-ini", ini_path}, c.login + "\n", &status), prompt + program + "\n");
    }
    ini_clear();
    udir = UserDirState{};
    // Removes the temporary directory with the settings file and everything made under it.
    std::filesystem::remove_all(dir);
}
