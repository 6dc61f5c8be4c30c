// The MIME header fields of one part: its type with parameters, transfer
// encoding, disposition, Content-ID and description.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillpad/message/decode.h"

// A structured header value: "type/subtype; name=value; ..." or
// "attachment; filename=...". Names are lower-cased; values are unquoted,
// joined from RFC 2231 continuations and percent-decoded into UTF-8.
struct HeaderParams {
    std::string value;  // the part before the first ";", lower-cased and trimmed
    std::vector<std::pair<std::string, std::string>> params;
    // The parameter's value, or "" when absent.
    const std::string& get(std::string_view name) const;
    bool has(std::string_view name) const;
};
HeaderParams parse_params(std::string_view header_value);

// What the reader needs from a part's header block.
struct PartHeaders {
    std::string type;         // lower-case "type/subtype"; "" when not given
    std::string charset;      // as labelled, for charset_name
    std::string boundary;     // multipart boundary, without the "--"
    std::string name;         // file name: disposition filename, else type name (UTF-8)
    std::string disposition;  // "inline", "attachment" or ""
    std::string content_id;   // without angle brackets
    std::string description;
    Cte cte = Cte::none;
    bool saw_type = false;    // a Content-Type header was there
};

// Collects one header block line by line (continuation lines joined).
class HeaderBlock {
  public:
    // Longest logical header kept; the rest of a longer one is dropped.
    static constexpr size_t kMaxField = 16384;
    void line(std::string_view text);
    // The block's end: the last field is taken in.
    void finish();
    const PartHeaders& headers() const { return h_; }
    void reset() { *this = HeaderBlock(); }

  private:
    void take(std::string_view field);
    std::string field_;
    PartHeaders h_;
    HeaderParams type_, disp_;
};

// A multipart type ("multipart/..."), a message type that holds a whole
// message ("message/rfc822", "message/global").
bool is_multipart(std::string_view type);
// A line that can stand in a header block: a field ("Name:" or, in the old
// syntax, "Name :") or the continuation of one. Any other line ends the block
// and is the first line of the body.
bool header_block_line(std::string_view line);
bool holds_message(std::string_view type);
