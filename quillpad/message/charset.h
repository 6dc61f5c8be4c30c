// Character sets of mail text: every text shown on a page is UTF-8, whatever
// character set the message was written in. Conversions never fail: a byte
// that is not a character of its set becomes U+FFFD, and text without a
// known set is read as UTF-8 where it is valid UTF-8 and as windows-1252
// elsewhere (what mail readers and browsers do with unlabelled 8-bit text).
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

// Kinds of source text, from the cheapest conversion to the dearest.
enum class CsKind {
    utf8,       // labelled UTF-8: invalid bytes become U+FFFD
    cp1252,     // ASCII, ISO-8859-1 and windows-1252 (one table)
    automatic,  // no label, or a label nobody knows
    iconv,      // everything else, through glibc's iconv
};

// The name a charset label is converted from: "UTF-8", "WINDOWS-1252",
// an iconv name ("ISO-2022-JP-2", "GB18030", ...), or "" when the label is
// empty or holds characters no charset name has.
std::string charset_name(std::string_view label);

// Streaming conversion to UTF-8: pieces may cut a character (or an ISO-2022
// shift sequence) anywhere; the rest waits for the next piece.
class Utf8Converter {
  public:
    explicit Utf8Converter(std::string_view label = {});
    ~Utf8Converter();
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    void feed(std::string_view in, std::string& out);
    // Bytes of an unfinished character at the end become U+FFFD.
    void finish(std::string& out);
    CsKind kind() const { return kind_; }

  private:
    void feed_iconv(std::string_view in, std::string& out);
    CsKind kind_ = CsKind::automatic;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    std::string cd_name_;  // the set cd_ converts from, to give it back to the pool
    std::string carry_;  // start of a character cut at the end of the last piece
};

// One-shot conversion of a whole text.
std::string to_utf8(std::string_view label, std::string_view in);
bool utf8_valid(std::string_view s);
// Length of the longest prefix of s, at most max bytes, that does not end
// inside a UTF-8 sequence.
size_t utf8_cut(std::string_view s, size_t max);
void utf8_append(std::string& out, unsigned cp);
// Lower-case form of UTF-8 text for comparisons (any script, not only A-Z);
// bytes that are not UTF-8 stay as they are.
std::string utf8_fold(std::string_view s);
