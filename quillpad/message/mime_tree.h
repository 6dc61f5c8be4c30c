// The MIME structure of a message: one pass over its lines finds every part,
// its headers and where its body lies, without holding the body. Readers
// then seek to the part they want.
//
// Part numbers are what links carry: the parts of a multipart message are
// numbered by their opening boundary lines in the order they appear (nested
// multiparts and embedded messages included), so part n is the text after
// the n-th opening boundary line. The message itself is part 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillpad/message/line_source.h"
#include "quillpad/message/mime_header.h"

// Bounds that keep a hostile message from making the walk expensive.
inline constexpr int MIME_MAX_BOUNDARIES = 200;  // boundaries learnt per message
inline constexpr int MIME_MAX_PARTS = 1000;      // parts recorded per message
inline constexpr int MIME_MAX_DEPTH = 40;        // nesting of multiparts and messages

struct MimePart {
    int number = 0;    // link number; -1 for the top of an embedded message
    int parent = -1;   // index in MimeTree::parts
    int depth = 0;
    PartHeaders h;
    uint64_t head_start = 0;  // first header line
    uint64_t body_start = 0;  // first body line
    uint64_t body_end = 0;    // where the closing boundary line (or the message) starts
    bool to_end = false;      // the body runs to the end of the message
    // The effective type: a part without one is text/plain, inside a
    // multipart/digest message/rfc822.
    std::string type;
    bool multipart() const { return is_multipart(type); }
    bool message() const { return holds_message(type); }
};

struct MimeTree {
    std::vector<MimePart> parts;  // in the order they begin; parts[0] is the message
    bool mime = false;            // the message declared MIME-Version
    bool cut = false;             // a bound was reached; later parts were not recorded
    int max_number = 0;           // highest part number seen
    // The part with this link number, or null.
    const MimePart* find(int number) const;
    // Index of the first child of parts[i], and of its next sibling, or -1.
    int first_child(int i) const;
    int next_sibling(int i) const;
};

// Walks the message. The source is read from where it stands to its end.
void mime_scan(LineSource& src, MimeTree& tree);

// The table of boundaries met while reading a message ("--" and the boundary
// parameter), for code that walks a message line by line itself.
struct BoundaryTable {
    std::vector<std::string> bound;  // at most MIME_MAX_BOUNDARIES
    bool endbound = false;           // the last line checked closed its multipart
};
extern BoundaryTable bnd;

void boundary_clear();
// Learns the boundary parameter of a header line (quoted or not); 1 when one
// was added, 0 when the line has none or the table is full.
int boundary_add(std::string_view line);
// 1 when the line is a known boundary line (the boundary alone, or followed
// by "--", which sets bnd.endbound); trailing blanks are allowed.
int boundary_check(std::string_view line);
// The i-th boundary learnt ("--" included), or "".
const std::string& get_boundary(int i);

// The last component of a file name: the text after the last "/", "\" or ":".
std::string nopath(std::string_view name);
// Link numbers of uuencoded files inside text parts begin here (100, or
// after the last MIME part of a message with more parts than that), and the
// body of a one-part message is offered as part 99.
int uu_first_number(const MimeTree& tree);
inline constexpr int kWholeBodyPart = 99;

// "<text>" gives text (up to the ">" or the end); other texts stay as they are.
std::string strip_brackets(std::string_view text);
