// Body decoders: base64, quoted-printable and uuencode, all streaming (a part
// is decoded line by line, never held whole), and the transfer encoding of a
// MIME part as one object that turns its body lines into bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Content-Transfer-Encoding of a part.
enum class Cte { none, base64, qp, uuencode };
// From a header value ("base64", " Quoted-Printable", "x-uuencode"...);
// anything unknown is taken as it stands (7bit, 8bit, binary).
Cte cte_of(std::string_view value);

// Base64 of any length, fed in pieces. Characters outside the alphabet
// (line ends, blanks, junk) are skipped, as RFC 2045 asks; "=" ends a group.
class B64Stream {
  public:
    void feed(std::string_view in, std::string& out);
    // Writes the bytes of an unfinished last group.
    void finish(std::string& out);
    // Characters other than white space that were skipped.
    size_t junk() const { return junk_; }

  private:
    unsigned acc_ = 0;
    int n_ = 0;
    size_t junk_ = 0;
};

// One quoted-printable line (without its line end) appended to out. Returns
// true when the line ends in a soft line break ("=" and nothing but blanks
// after it): then no line end follows it. "=" with two hexadecimal digits
// (either case) is that byte; any other "=" is copied.
bool decode_quote(std::string_view line, std::string& out);

// One uuencoded line appended to out: the first character gives the byte
// count; characters missing at the end count as zero bits. Returns the bytes
// written.
size_t decode_uu(std::string_view line, std::string& out);

// A "begin <mode> <name>" line that opens a uuencoded block: the mode is
// three or four octal digits and a name follows. Fills name.
bool uu_begin(std::string_view line, std::string& name);
// The line that closes a uuencoded block ("end"), or one holding nothing.
bool uu_end(std::string_view line);

// The body of one part, line by line, decoded into bytes. The line end before
// the part's closing boundary belongs to the boundary, so every line end is
// held back until the next line shows it is text.
class BodyDecoder {
  public:
    explicit BodyDecoder(Cte cte) : cte_(cte) {}
    // A body line; `eol` false when it is a piece of a longer line that goes on.
    void line(std::string_view text, bool eol, std::string& out);
    // The end of the body. `keep_last_eol`: the body ends with the message
    // (no boundary follows), so its last line end is part of it.
    void finish(std::string& out, bool keep_last_eol);
    const B64Stream& base64() const { return b64_; }

  private:
    Cte cte_;
    B64Stream b64_;
    bool held_eol_ = false;
    bool in_uu_ = false;
    bool uu_done_ = false;
};
