// Which commands a request may run on the cookie alone.
//
// Browsers send the session cookie with requests that other sites start
// (links, forms, images). Such a request may show pages (a folder list, a
// message, collecting new mail and marking messages read), but anything
// else changes the user's mail, data, passwords or session and needs the
// proof of request_proven(). The tables here name the commands that only
// show something; every other name is gated, so a command added later is
// safe until someone decides otherwise.
#pragma once

#include <string_view>

// The dispatch table a name was found in (a name can mean different
// things: the form command "send" sends, the query command shows the form).
enum class CommandTable { button, form, query };

// True when the command of that table only shows a page.
bool command_shows_only(CommandTable table, std::string_view name);

// The gate of the dispatcher: true when the command may run. A command that
// changes something runs only on a proven request; on false the refusal has
// been recorded for the page and nothing was changed.
bool command_allowed(CommandTable table, std::string_view name);
