// Forwarding stored messages unchanged (with "Resent-" headers and an
// optional note in front) through an SMTP connection of its own; also what
// the mail rules and supervised accounts use to pass messages on.
#pragma once

#include <string>

#include "quillpad/message/line_source.h"

struct ForwardArgs {
    std::string to, cc, bcc;   // recipient lists as typed
    std::string subject;       // "(From message)" or empty: the stored subject
    std::string from;          // the envelope sender's address text
    std::string resent_from;   // the "Resent-from" value
    std::string flags;         // a number (supervision marks) or empty
    std::string note;          // text put in front, or empty
    bool myfrom = false;       // forward as the user's own message
    bool autocc = false;       // a copy to the sender's reply address
    std::string reply_addr;    // that address
};

// Forwards the stored message read from msg. 1 when the relay took it.
int forward_msg(LineSource& msg, const ForwardArgs& a);
// Forwards to the recipients of the request's form, as the user. 1 or 0.
int forward_msg_form(LineSource& msg);
// Adds a flag word ("replied,", "forwarded,") to a message's index record
// and writes the index, unless the record has it already. 1 when done.
int flags_add(int folder, int id, const char* flag);
// The path of a stored message whose body is on disk: a placeholder of the
// inbox gets its body from the server first (which may renumber it: id is
// updated). Empty after an error; `missing` is the message when the folder
// has no such message.
std::string stored_message(int folder, int& id, const char* missing = "Cannot get message to forward");
