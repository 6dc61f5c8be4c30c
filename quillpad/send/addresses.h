// The user's own addresses and the address helpers every sending path uses.
#pragma once

#include <string>
#include <string_view>

// The reply address: the form's "reply" (unless replyto_fixed), else the
// user's default reply address, else the login name at the mail domain.
// Control characters are removed; the text is cut before a second "@".
std::string get_reply();
// The login name (without host, prefix and suffix) at the mail domain: the
// sender with fix_from, and the Sender header.
std::string login_at_domain();
// The bare mailbox of an address text: what stands in the last angle
// brackets, else the text without a comment in parentheses. Empty when the
// text holds no "@".
std::string addr_only(std::string_view text);
// "<address>" unless the address already holds a "<" (cut at 997 first).
std::string brkt(std::string_view address);
// Completes the entries of an address list that hold no "@": an alias of
// the user's address books is replaced by its value, any other name gets
// "@" and the mail domain. The result is at most `size` - 1 characters.
std::string fix_local(std::string_view list, size_t size = 2048);
// The bare mailboxes of a list joined by ",", each once and without the
// user's own reply address (at most 511 characters, whole addresses only):
// the addresses a reply to all goes to.
std::string replyall_tidy(std::string_view list);
// The bare mailboxes of a list joined by ","; a list without "@" unchanged.
std::string addr_list_tidy(std::string_view list);
