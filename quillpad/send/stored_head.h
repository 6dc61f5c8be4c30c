// The header block of a stored message, read once: every header with its
// continuation lines, as the forward copies them and the reply reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillpad/message/line_source.h"

// One stored header with its continuation lines.
struct StoredHeader {
    std::string name_line;           // the first line
    std::vector<std::string> lines;  // all lines
};

struct StoredHead {
    std::vector<StoredHeader> headers;
    std::string subject;  // the Subject value, unfolded
    // The unfolded value of the first header of that name (any case,
    // without the colon), leading blanks skipped; "" when there is none.
    std::string value(std::string_view name) const;
};

// Case-insensitive prefix test.
bool starts_nc(std::string_view s, std::string_view prefix);
// One whole line of the source (pieces of a long line joined); `more` false
// at the end.
void read_line(LineSource& src, MsgLine& l, std::string& whole, bool& more);
// Reads the header block; the source is left at the first body line.
StoredHead read_head(LineSource& src);
