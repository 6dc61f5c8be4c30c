// Answering and forwarding with editing: the compose form opened on a
// stored message, with its text quoted in the form.
#pragma once

#include <string>

// The message the compose form is answering (or forwarding); its text is
// what the quote directives write. Empty on a new message.
struct ReplyState {
    std::string path;  // the stored message's file
};
extern ReplyState reply_state;
