/*
 * Tests lib_spawn, which starts a program from a command line without a shell and reads its
 * output. sp_do starts the child and returns an SPT record. sp_gets reads lines with a timeout,
 * sp_close ends and reaps the child, and sp_run gives the status and lines of a whole run.
 * Messages go to the three callbacks given to sp_init, which the fixture records. The fixture also
 * counts open descriptors before and after each test to catch leaks.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/lib_spawn.h"

namespace {

std::vector<std::string> errs, infos, debugs;
void on_err(const char* t) { errs.push_back(t); }
void on_info(const char* t) { infos.push_back(t); }
void on_debug(const char* t) { debugs.push_back(t); }

// The count includes '.', '..' and the descriptor opendir holds. These are the same on every call,
// so only the difference between SetUp and TearDown matters.
int count_open_fds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

bool contains(const std::vector<std::string>& v, const std::string& part) {
    for (const std::string& s : v)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

// The child must be gone and reaped: nothing left for waitpid.
bool reaped(int pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class Spawn : public ::testing::Test {
protected:
    void SetUp() override {
        errs.clear();
        infos.clear();
        debugs.clear();
        sp_init(on_err, on_info, on_debug);
        fds_before = count_open_fds();
    }
    void TearDown() override {
        // term_wait is shared state that one test lowers, so it is set back to 30 for the tests
        // after it.
        spawn.term_wait = 30;
        EXPECT_EQ(count_open_fds(), fds_before) << "descriptor leaked";
    }
    int fds_before = 0;
};

}  // namespace

TEST_F(Spawn, InitAnnouncesVersion) { EXPECT_TRUE(contains(infos, "lib_spawn initialized Version 2.1c")); }

TEST_F(Spawn, TwoLinesWrittenAtOnceComeFromOneRead) {
    SPT* sp = sp_do("/usr/bin/printf first\\nsecond\\n");
    ASSERT_NE(sp, nullptr);
    int pid = sp->pid;
    char line[512];
    // The return values are line lengths, newline included. The second line comes from the buffer
    // at timeout 0, and a single "Got " debug entry shows that both came from one read.
    ASSERT_EQ(sp_gets(sp, line, sizeof line, 10), 6);
    EXPECT_STREQ(line, "first\n");
    ASSERT_EQ(sp_gets(sp, line, sizeof line, 0), 7);  // already buffered: no wait
    EXPECT_STREQ(line, "second\n");
    int reads = 0;
    for (const std::string& d : debugs) reads += d.rfind("Got ", 0) == 0;
    EXPECT_EQ(reads, 1);
    // -1 marks the end of output and sets eof. sp_close then returns 1 and sets the caller's
    // pointer to null.
    EXPECT_EQ(sp_gets(sp, line, sizeof line, 10), -1);  // end of output
    EXPECT_TRUE(sp->eof);
    EXPECT_EQ(sp_close(&sp), 1);
    EXPECT_EQ(sp, nullptr);
    EXPECT_TRUE(reaped(pid));
}

TEST_F(Spawn, NoShellInterpretsTheCommand) {
    // Every word reaches echo as written, so no quoting, variable, substitution, pipe, redirection
    // or glob was acted on.
    SpawnOutput out = sp_run("/bin/echo a;b $HOME `id` |cat >x *", 10, 10);
    EXPECT_EQ(out.status, 1);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], "a;b $HOME `id` |cat >x *\n");
}

// Of the parent's variables, only PATH and TIMEZONE reach the child, in that order. The test sets
// TIMEZONE itself so that it is present.
TEST_F(Spawn, EnvironmentHoldsOnlyPathAndTimezone) {
    setenv("SECRET_FOR_TEST", "leak", 1);
    setenv("TIMEZONE", "UTC", 1);
    SpawnOutput out = sp_run("/usr/bin/env", 10, 10);
    unsetenv("SECRET_FOR_TEST");
    unsetenv("TIMEZONE");
    EXPECT_EQ(out.status, 1);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0], "PATH=" + path + "\n");
    EXPECT_EQ(out.lines[1], "TIMEZONE=UTC\n");
}

TEST_F(Spawn, ChildSeesOnlyItsPipesAndNullStderr) {
    // A descriptor of ours without close-on-exec must not reach the child.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // Descriptor 57 is a copy without close-on-exec, yet the child may list only 0, 1, 2 and the
    // descriptor ls opens for its listing.
    ASSERT_EQ(dup2(fd, 57), 57);
    SpawnOutput out = sp_run("/bin/ls /proc/self/fd", 10, 10);
    close(57);
    close(fd);
    EXPECT_EQ(out.status, 1);
    std::vector<std::string> expect{"0\n", "1\n", "2\n", "3\n"};  // 3 is ls's own listing
    EXPECT_EQ(out.lines, expect);
}

TEST_F(Spawn, ProgramThatCannotRunAnswersWithErrLine) {
    // A failed exec shows up as one output line starting "-ERR Spawn error on exec " with status
    // 1. This happens for a missing file, a name that would need a PATH search, or a directory.
    // Empty, blank or null commands give no record at all.
    for (const char* cmd : {"/nonexistent/program arg", "echo no PATH search", "/etc"}) {
        SpawnOutput out = sp_run(cmd, 10, 10);
        EXPECT_EQ(out.status, 1) << cmd;
        ASSERT_EQ(out.lines.size(), 1u) << cmd;
        EXPECT_EQ(out.lines[0].rfind("-ERR Spawn error on exec ", 0), 0u) << out.lines[0];
    }
    EXPECT_EQ(sp_do(""), nullptr);
    EXPECT_EQ(sp_do(" \t\r\n"), nullptr);
    EXPECT_EQ(sp_do(nullptr), nullptr);
}

TEST_F(Spawn, TimeoutZeroReturnsAtOnceAndCloseKillsSleeper) {
    SPT* sp = sp_do("/bin/sleep 300");
    ASSERT_NE(sp, nullptr);
    int pid = sp->pid;
    char line[512];
    // -2 means no line arrived within the timeout, at 0 and at 1 alike. sp_close then ends the
    // sleeper by signal, logs "killing process" and still returns 1.
    EXPECT_EQ(sp_gets(sp, line, sizeof line, 0), -2);
    EXPECT_EQ(sp_gets(sp, line, sizeof line, 1), -2);
    EXPECT_EQ(sp_close(&sp), 1);  // ended by the termination signal
    EXPECT_TRUE(contains(infos, "killing process"));
    EXPECT_TRUE(reaped(pid));
}

TEST_F(Spawn, ChildIgnoringTerminationIsKilledAndReaped) {
    char dir[] = "/tmp/qp_spawn_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string script = std::string(dir) + "/stubborn";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\ntrap '' TERM\nexec /bin/sleep 300\n";
    }
    chmod(script.c_str(), 0700);
    // The script ignores the termination signal, so with term_wait at 1 sp_close returns 0 and
    // reports it. The child must still be reaped.
    spawn.term_wait = 1;
    SPT* sp = sp_do(script.c_str());
    ASSERT_NE(sp, nullptr);
    int pid = sp->pid;
    char line[64];
    EXPECT_EQ(sp_gets(sp, line, sizeof line, 1), -2);
    EXPECT_EQ(sp_close(&sp), 0);
    EXPECT_TRUE(contains(errs, "ignored the termination signal"));
    EXPECT_TRUE(reaped(pid));
    unlink(script.c_str());
    rmdir(dir);
}

TEST_F(Spawn, ChildWaitingForInputEndsWhenClosed) {
    SPT* sp = sp_do("/bin/cat");
    ASSERT_NE(sp, nullptr);
    int pid = sp->pid;
    char line[64];
    // cat is waiting on its input, and sp_close ends it without any "killing process" message.
    EXPECT_EQ(sp_gets(sp, line, sizeof line, 0), -2);
    EXPECT_EQ(sp_close(&sp), 1);
    EXPECT_FALSE(contains(infos, "killing process"));
    EXPECT_TRUE(reaped(pid));
}

TEST_F(Spawn, OverlongLineWithoutFeedIsThrownAway) {
    // printf writes a 3000-digit number and "tail" with no newline in between. That line is
    // discarded with an error naming its start, "next" still arrives, and no kept line reaches
    // 1024 characters.
    SpawnOutput out = sp_run("/usr/bin/printf %03000dtail\\nnext\\n 0", 10, 10);
    EXPECT_TRUE(contains(errs, "sp_gets: line too long throwing away line starting 0000"));
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), "next\n");
    for (const std::string& l : out.lines) EXPECT_LT(l.size(), 1024u);
}

TEST_F(Spawn, LineLongerThanCallersBufferComesInPieces) {
    SPT* sp = sp_do("/bin/echo abcdefghij");
    ASSERT_NE(sp, nullptr);
    char line[5];
    // A 5-byte buffer takes 4 characters and the terminator per call. The error reports 4 of the
    // 11-character line, and the rest comes on later calls.
    ASSERT_EQ(sp_gets(sp, line, sizeof line, 10), 4);
    EXPECT_STREQ(line, "abcd");
    EXPECT_TRUE(contains(errs, "sp_gets: line too long returning 4 of 11 chars"));
    ASSERT_EQ(sp_gets(sp, line, sizeof line, 10), 4);
    EXPECT_STREQ(line, "efgh");
    ASSERT_EQ(sp_gets(sp, line, sizeof line, 10), 3);
    EXPECT_STREQ(line, "ij\n");
    EXPECT_EQ(sp_close(&sp), 1);
}

TEST_F(Spawn, TooManyWordsAreCut) {
    std::string cmd = "/bin/echo";
    // The command has the program and 99 words. It is cut with an E40 message, and only w1 to w93
    // reach echo.
    for (int i = 1; i < 100; i++) cmd += " w" + std::to_string(i);
    SpawnOutput out = sp_run(cmd.c_str(), 10, 10);
    EXPECT_TRUE(contains(infos, "E40: Too many tokens in this cmd"));
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find(" w93\n"), std::string::npos) << out.lines[0];
    EXPECT_EQ(out.lines[0].find("w94"), std::string::npos);
}

TEST_F(Spawn, InvalidRecordIsRefused) {
    // A default SPT lacks the valid mark, so sp_gets and sp_read refuse it with -1 and leave a
    // message readable through sp_msg(nullptr). A null record is refused too, and closing it
    // returns 0.
    SPT fake;  // never started: no valid mark
    char line[16];
    EXPECT_EQ(sp_gets(&fake, line, sizeof line, 0), -1);
    EXPECT_STREQ(sp_msg(nullptr), "sp_gets: Invalid sp pointer\n");
    EXPECT_EQ(sp_read(&fake, line, sizeof line), -1);
    EXPECT_STREQ(sp_msg(nullptr), "sp_read: Invalid sp pointer\n");
    EXPECT_EQ(sp_gets(nullptr, line, sizeof line, 0), -1);
    EXPECT_EQ(sp_close(nullptr), 0);
}

TEST_F(Spawn, LongMessagesAreCutWithEllipsis) {
    std::string big(2000, 'm');
    // Messages are formatted printf style and cut to under 512 bytes, ending in "...\n".
    sp_emsg(nullptr, "%s", big.c_str());
    std::string m = sp_msg(nullptr);
    EXPECT_LT(m.size(), 512u);
    EXPECT_EQ(m.substr(m.size() - 4), "...\n");
}
