// The site manager's tools: the state file "manager.dat", the walk over every
// user directory, mass updates of one user data key, account deletion and
// purging of idle sessions' cached mail.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// "manager.dat" as read, with the counters of the action under way.
struct ManagerState {
    // Stored, in the file's order.
    long last_login = 0;   // time of the last manager action
    long log_time = 0;     // time of writing
    long last_purge = 0;   // last purge that visited at least one user
    long pid = 0;          // writer's process id (the automatic purge's election)
    long users = 0;        // user files visited by the last update over all users
    long tcode = 0;        // last accepted form time code
    bool uadd = false;     // add the key where a user.dat lacks it
    bool ub_only = false;  // change the key only where its value is blank
    bool upurge = false;   // purge after the action
    long ukill_days = 0;   // during a purge, delete accounts unused this many days (0: never)
    std::string uwild = "*";
    std::string uset;
    std::string uval;

    // The current action.
    long nmodified = 0;
    long nadded = 0;
    long nvisited = 0;
    long msgs_served = 0;
    long diskuse = 0;
    long removed = 0;
    std::string info;  // the information text shown on the manager's page (plain text)
    int claim_wait_secs = 5;  // how long the automatic purge waits before checking its claim
};
extern ManagerState mgr;

// "manager.dat" in the work area; 1 on success. A missing file reads as the
// defaults. Writing replaces the file whole (temporary file and rename).
int manager_read();
int manager_write();
std::string manager_file();

// Calls visit(dir) for every user directory of the work area whose user name
// matches the wildcard; returns the number visited. Entries beginning with
// "." are never taken.
int user_walk(std::string_view wildcard, const std::function<void(const std::string& dir)>& visit);
// The directory of a user name (as the walk and the deletion list name them).
std::string user_dir_of_name(std::string_view name);

// Result of rewriting one user.dat.
struct UserUpdate {
    int modified = 0;
    int added = 0;
};
// Sets `key` to `value` in dir/user.dat under the user's lock, through a
// temporary file and a rename. With an empty value the key's line goes.
// Returns 0 when the file was not changed (missing, busy, unreadable).
int user_update(const std::string& dir, std::string_view key, std::string_view value, bool add, bool blank_only,
                UserUpdate& out);
// A key and value that can stand in a user.dat line.
bool user_key_ok(std::string_view key);
bool user_value_ok(std::string_view value);

// Deletes a user directory and the two levels below it; 1 when all went.
int user_delete(const std::string& dir);
// The field "dwild": a wildcard, or "@" and a file of user names.
int del_accounts(std::string_view dwild);

// Purges idle users matching the wildcard; returns the number purged.
int purge(std::string_view wildcard);
// One user directory: 1 when its cached mail was purged.
int do_purge(const std::string& dir, time_t now);
// The automatic purge after a form login; true when this process ran it.
bool auto_purge_run();
