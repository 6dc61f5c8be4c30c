// The SMTP client: one relay, greeting, optional AUTH, envelope sender,
// recipients under the site's address rules and the daily limit, DATA, the
// final "." and QUIT. The message between DATA and "." is written by the
// caller through a MessageOut (message_out.h).
//
// Two paths share the dialogue. The compose path uses the process's one
// server connection (net.sk, so no POP3 session may be open); the forward
// path opens a socket of its own, since forwarding reads stored messages
// while a POP3 session may still be open. Each path reports refusals with
// its own texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillpad/send/outgoing.h"

enum class SmtpPath { compose, forward };

struct SmtpConn {
    SmtpPath path = SmtpPath::compose;
    int fd = -1;
    std::string rest;  // received bytes not yet read as a line (own socket)
    int code = 0;      // number of the last reply; 0 when none came
};

// Recipients of one message, as the form gave them (local names are
// completed and aliases expanded by the dialogue).
struct SmtpRecipients {
    std::string to, cc, bcc;
    bool autocc = false;     // a copy to the sender's own reply address
    std::string reply_addr;  // that address
};

// Connects, greets, authenticates when the site says so, sends the envelope
// and DATA. 1 when the server waits for the message; 0 after the failure was
// reported (the connection is then closed).
int smtp_start(SmtpConn& c, const std::string& envelope_from, const SmtpRecipients& r);
// Sends the final "." and, when it was accepted, QUIT. 1 when the message
// was accepted. On refusal the reply is in net.reason.
int smtp_finish(SmtpConn& c);
// Closes the connection without sending anything more.
void smtp_abort(SmtpConn& c);
// Writes raw bytes of the message to the server; false when the write failed.
bool smtp_write(SmtpConn& c, const char* data, size_t len);

// What an EHLO reply offers.
struct SmtpCaps {
    std::string auth;       // the AUTH mechanisms, lower case, each between blanks; empty: none
    bool starttls = false;  // STARTTLS
};
// Sends EHLO and reads every line of the reply (its number in c.code).
bool smtp_ehlo(SmtpConn& c, const std::string& domain, SmtpCaps& caps);
// AUTH after EHLO: 1 when the server accepted the login of POP account 0.
int smtp_auth(SmtpConn& c);
// Reads one whole reply (continuation lines included) into net.reason and
// its number into c.code; 0 when no reply came.
int smtp_reply(SmtpConn& c);
// Reads one line of a reply the same way.
int smtp_reply_line(SmtpConn& c);

// 1 when the address may be sent to: the setting valid_to is empty, or one
// of its wildcard patterns matches.
int took(std::string_view address);
// Counts one recipient against the daily limit `max_sends`: 1 when that
// recipient passes the limit (it is then not counted).
int too_many_sends();
// The envelope sender: with fix_from the login name at the mail domain,
// else the bare reply address. Empty when that is not a usable mailbox.
std::string envelope_sender(std::string_view reply_address);
// The entries of a list after completing local names.
std::vector<AddrItem> smtp_addresses(std::string_view list);
