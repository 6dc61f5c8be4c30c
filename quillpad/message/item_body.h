// The body of a stored message as the message page shows it, or as the text
// a reply quotes: the MIME tree is walked, the alternative that suits the
// page is chosen, text is converted to UTF-8 and encoded, HTML goes through
// the allow-list cleaner, and attachments become links or inline images.
// Pages are written through a sink, so a long body can be cut at a byte
// budget and continued on the next page from a character offset.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quillpad/message/html_clean.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/mime_tree.h"

// Where the body goes: the page writer, or a string in tests.
class BodySink {
  public:
    virtual ~BodySink() = default;
    virtual void write(std::string_view text) = 0;
    // Bytes of the page written so far (before and inside the body).
    virtual long sent() const = 0;
};

struct BodyOptions {
    bool quote = false;           // text for a reply: plain text only, each line prefixed
    std::string prefix;           // quote prefix, written as given
    std::string line_end = "\n";  // after each text line
    bool wml = false;             // a WML page: HTML is shown as its text
    bool inline_parts = false;    // attachments shown in the body (images inline)
    bool msie = false;            // the browser wants <bgsound> for sounds
    bool show_tiff = false;       // uuencoded .tif files count as images
    bool all_headers = false;     // the message's header lines first (first page only)
    // Text in UTF-8 (else as the message has it, for a page in its charset;
    // cleaned HTML then writes other characters as numeric references).
    bool convert = true;
    HtmlCleanOptions html;        // switches for HTML mail (cid_url is set by the walk)
    // Block markers around plain text and around HTML.
    std::string pre_text = "<pre>", post_text = "</pre>";
    std::string pre_html, post_html;
    long roffset = 0;  // body characters shown on earlier pages
    long budget = 0;   // page bytes; 0: no limit
    // Address of a part ("" when there is none), not yet HTML-encoded.
    std::function<std::string(int part, std::string_view name)> part_url;
    // HTML-encodes one line of message text for reading.
    std::function<std::string(std::string_view)> encode_line;
};

struct BodyResult {
    bool more = false;      // the budget ended the page: go on from next_offset
    long next_offset = 0;   // body characters consumed up to the cut
    int blocked = 0;        // remote loads left out of HTML parts
    std::vector<int> cid_shown;  // parts shown through a "cid:" reference
};

BodyResult render_body(LineSource& src, const MimeTree& tree, const BodyOptions& opt, BodySink& out);

// Characters outside ASCII as numeric character references.
std::string ascii_refs(std::string_view utf8);

// Safe raster image types that a browser may show inline from our origin.
bool inline_image_type(std::string_view type);
// The name a part is offered under: its file name, "message N" for an
// attached message, else "attachment" ("" for text and multipart parts
// that carry no name).
std::string part_display_name(const MimePart& p, int message_no);
