// Supervised (child) accounts: mail from senders a child's accept list does
// not name is held and passed to the supervising account (the parent), who
// accepts the sender (the message goes on to the child) or rejects it. The
// lists live in the child's user data file, which the parent's requests
// rewrite whole (temporary file and rename).
#pragma once

#include <list>
#include <string>
#include <string_view>

#include "quillpad/folder/index.h"

inline constexpr size_t CHILD_ADDR_MAX = 99;  // characters of a bare address compared

// Bit of the stored flags that marks a message held for a supervisor.
inline constexpr long CHILD_HELD_BIT = 1;

// What a child's user data file says about its supervision.
struct ChildFile {
    std::string parent;
    std::list<std::string> accept_from, reject_from;
};

// The address this user is known by as a parent: the stored reply address,
// else the login name at the mail domain. Never taken from the request.
std::string parent_address();

// Fetch hooks (see FetchHooks).
int isparent(const IdxRec& rec);
int sender_match(int which_list, const IdxRec& rec);
int send_to_parent(IdxRec& rec);
int do_parent_fwd(int n);
void child_hooks_install();

// A child's login name from a typed address ("kid" gets "@" and the site's
// POP3 host); empty when it cannot name an account.
std::string child_login(std::string_view typed);
// Reads the child's file; false when it cannot be opened.
bool child_read(const std::string& child, ChildFile& out);
// 1 when this user took the child on (it is in the user's own list of
// children) and the child's file names this user as parent.
int file_check_parent(const std::string& child);
// Rewrites the child's file without its "af:", "rf:" and "parent" lines,
// then adds the given ones (none when `release`) and "has_checksum 0".
// 1, or 0 after an error was recorded.
int child_rewrite(const std::string& child, const ChildFile& lists, bool release);
// Adds one line ("af: x", "parent x") to the child's file the same way.
int child_append(const std::string& child, const std::string& line);
