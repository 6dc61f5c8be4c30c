// Command dispatch: the three paths of a request and the end of a request.
#pragma once

#include <string_view>

enum class Outcome {
    normal,      // end normally: error step, save, close, `process`, release
    error,       // end on the error path (exit status 1)
    exit0,       // already ended (lock released, logged): exit 0 now
    login_done,  // a login submitted by form: normal end, then the purge
};

using Handler = int (*)();

// How a form button is recognised.
enum class ButtonTest { field, button, prefix };

struct ButtonEntry {
    const char* name;
    ButtonTest test;
    bool log;            // logs "fcmd=<name>" before running
    bool fail_is_error;  // a failure ends on the error path
    Handler run;
};

struct CommandEntry {
    const char* name;
    Handler run;
    bool fail_is_error;
};

// The first form button of the table that the request presses, or null.
const ButtonEntry* find_form_button();
// The entry of the form (query) command table for `cmd`, or null.
const CommandEntry* find_form_command(std::string_view cmd);
const CommandEntry* find_query_command(std::string_view cmd);

// A command this site does not have (unknown, or not built): the person is
// told so in plain words, the log gets the command's name.
void command_not_available(std::string_view name);

Outcome form_path();
Outcome query_path();
Outcome newframe_path();
// Runs the end of the request from the outcome of the first dispatch and
// returns the exit status.
int finish_request(Outcome first);
// Sets the command being run (at most 511 characters).
void set_gcmd(std::string_view cmd);
