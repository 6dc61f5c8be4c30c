// The message page and the downloads of a stored message: the `item` and
// `raw` commands, the page variables of the message shown, the body
// directives of the templates, and the delivery of one part.
#pragma once

#include <string>
#include <string_view>

#include "quillpad/message/mime_tree.h"

// The message of this request (one request shows one message).
struct ItemState {
    bool loaded = false;
    int fld = 0;
    int id = -1;
    std::string path;           // its message file
    MimeTree tree;              // scanned once
    bool prerendered = false;   // body already rendered for the page
    std::string body;           // that body
    bool allow_remote = false;  // the reader asked for this message's remote images
    bool own_charset = false;   // the page is in the message's charset (page_charset "message")
};
extern ItemState item;

// Finds message `id` of folder `fld` (fetching the rest of a body left on the
// server) and scans it. 1, or 0 with the error recorded.
int item_open(int fld, int id);
// The message named by the request fields "item" and "fld".
int item_open_request();

// Sets the message page variables (headers, links, attachment list).
void tpl_init_item();
// Address of a part of the shown message; item_part_url HTML-encodes it
// for an attribute.
std::string item_part_href(int part, std::string_view name);
std::string item_part_url(int part, std::string_view name);
// Percent-encodes every byte but letters, digits and "._-".
std::string pct_encode(std::string_view s);

// Writes the whole HTTP response for one part: 1..n MIME parts, 99 the body
// of a one-part message, 100.. uuencoded files inside text.
int show_article_part(int part);
// Writes the stored message as plain text.
int show_raw();

// Content-Disposition value for a file name: an ASCII fallback and the
// UTF-8 name percent-encoded.
std::string disposition_value(std::string_view kind, std::string_view name);
// The content type a part is delivered with, and whether a browser may show
// it in place ("inline") on our origin.
std::string delivery_type(std::string_view type, std::string_view charset, bool& show_inline);

// Headers that keep a delivered file from running anything on our origin.
inline constexpr const char* kPartHeaders =
    "X-Content-Type-Options: nosniff\n"
    "Content-Security-Policy: sandbox allow-downloads; default-src 'none'; img-src data:; style-src 'unsafe-inline'\n"
    "Referrer-Policy: no-referrer\n"
    "Cache-Control: private\n";
