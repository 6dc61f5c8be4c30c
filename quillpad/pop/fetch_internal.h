// Helpers shared by the fetch files only.
#pragma once

#include <string>
#include <string_view>

#include "quillpad/folder/index.h"

// One piece of a multi-line server answer (TOP, RETR). A line longer than
// FETCH_LINE_WRAP arrives in several pieces: `starts_line` tells whether the
// piece begins a line and `ends_line` whether the line ends with it, so that
// dot-stuffing and the closing "." are only read at the start of a line.
struct WirePiece {
    std::string text;
    bool starts_line = true;
    bool ends_line = true;
};

// Reads the next piece from the server connection; false when the
// connection failed or closed (logged, no page error).
bool wire_piece(WirePiece& p);
// Reads one whole reply line (pieces joined up to FETCH_LINE_WRAP); false on failure.
bool wire_reply(std::string& line);
// Forgets where the last piece stopped (a new answer starts).
void wire_reset();

// What the user is told when a message ran past its announced size, and when
// the POP3 conversation of the request ran out of time.
inline constexpr const char* FETCH_TOO_LONG_TEXT =
    "I13: This message is larger than the mail server said, so only its headers were kept. It stays on the server.";
inline constexpr const char* FETCH_SLOW_TEXT =
    "I12: The mail server was too slow; the rest of your new mail stays on the server for now.";

// Header values go into index lines and placeholder files: no NUL, CR or LF.
std::string fetch_clean(std::string_view v);
// Removes a message file, keeping the disk use; false when it could not be removed.
bool fetch_remove_file(const std::string& path);
long fetch_file_size(const std::string& path);
// Sets the request's information message (logged too).
void fetch_info(const std::string& text);
// The account entry in use and whether a record came from it.
int fetch_entry();
bool fetch_from_entry(const IdxRec& rec, int entry);
// Session lost: open it again for the same entry; false (and the fetch marked
// broken) when that fails.
bool fetch_reopen();
