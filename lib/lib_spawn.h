// Runs an external command with pipes on its standard input and output and
// reads its output line by line with a time limit. The program is started
// directly (no shell, no PATH search) with an environment of exactly PATH and
// TIMEZONE, and nothing else of this process's descriptors.
#pragma once

#include <string>
#include <vector>

constexpr const char* SP_VERSION = "2.1c";
constexpr int SP_PAT = 12345;

// One running command, from sp_do to sp_close.
struct SPT {
    int pat = 0;      // SP_PAT while the record is valid
    int out = -1;     // the child's standard output, read here
    int in = -1;      // the child's standard input, written here
    int pid = 0;      // the child
    int nmsg = 512;
    char msg[512] = "";  // last message about this child
    int nbf = 1024;
    char bf[1024] = "";  // output read but not yet returned as a line
    int nbf_used = 0;
    std::vector<std::string> env;  // the child's environment
    bool eof = false;              // the child's output has ended
};

using SpSink = void (*)(const char* text);

struct SpawnState {
    SpSink pemsg = nullptr, pimsg = nullptr, pdmsg = nullptr;
    char msg[512] = "";  // messages when no record is at hand
    // Seconds sp_close waits for a child after the termination signal
    // before it kills it outright.
    int term_wait = 30;
};
extern SpawnState spawn;

void sp_init(SpSink emsg, SpSink imsg, SpSink dmsg);
// Starts the command; a new record, or null when it could not be started.
// A program that cannot be executed answers "-ERR Spawn error on exec ...".
SPT* sp_do(const char* command);
// The next output line with its line feed: its length, -2 on time-out, -1
// on error or at the end of the output. timeout in seconds; 0 = do not
// wait, negative = wait as long as it takes.
int sp_gets(SPT* sp, char* buffer, int size, int timeout);
// One read from the child's output, terminated; the count or -1.
int sp_read(SPT* sp, char* buffer, int size);
const char* sp_msg(SPT* sp);
// Ends the child (a running child gets the termination signal after about
// a second) and frees the record; clears *sp. 1, or 0 when the child did
// not end by itself in time or a descriptor would not close.
int sp_close(SPT** sp);
int sp_emsg(SPT* sp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int sp_imsg(SPT* sp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int sp_dmsg(SPT* sp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Output of a whole command, for template directives and footers.
struct SpawnOutput {
    int status = 0;  // 1 read to the end, -2 time-out, -1 read error, 0 not started
    std::vector<std::string> lines;  // each with its line feed, when it had one
    std::string msg;                 // the runner's last message
};
// Runs command, waiting first_timeout seconds for the first line and
// next_timeout for each later one; lines of at most line_size-1 bytes.
// The child is always ended before this returns.
SpawnOutput sp_run(const char* command, int first_timeout = 10, int next_timeout = 0, int line_size = 512);
