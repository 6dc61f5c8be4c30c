// Encoding of mail on its way out: header text as encoded words, folding,
// quoted-printable and base64 bodies, the Message-ID and Date values,
// address lists and the wrapping of body lines. Pure text operations: none
// of them talks to a server or reads the request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Every outgoing text part and encoded word is labelled with this charset:
// the compose form is UTF-8, so what people type arrives as UTF-8.
inline constexpr const char* SEND_CHARSET = "UTF-8";
// Longest encoded word RFC 2047 allows.
inline constexpr size_t ENCODED_WORD_MAX = 75;
// Header lines are folded to stay within this many characters.
inline constexpr size_t HEADER_FOLD_WIDTH = 78;
// Quoted-printable lines are broken (soft line break) to stay within this.
inline constexpr size_t QP_LINE_MAX = 76;
// Characters of base64 text per line of an encoded file.
inline constexpr size_t BASE64_LINE = 76;

// ---- headers ----

// Header text as it may be written: CR, LF and every other control character
// (tab aside) become blanks, so that no value can start a header of its own.
std::string header_clean(std::string_view text);
// Unstructured text (a subject): each blank-separated word holding a byte
// above 127 is written as UTF-8 "B" encoded words; consecutive such words
// share their encoded words, so the blanks between them survive decoding.
// No encoded word passes 75 characters nor splits a UTF-8 character. Plain
// words stay as they are. Control characters are cleaned first.
std::string encode_rfc1522(std::string_view text);
// A display name: as it is when it is plain words, in double quotes (with
// backslash escapes) when it holds specials, as encoded words when it holds
// bytes above 127.
std::string encode_phrase(std::string_view name);
// "name <address>" for a header, or the address alone without a name.
std::string format_mailbox(std::string_view name, std::string_view address);
// "Name: value" folded at blanks into lines of at most 78 characters where
// the blanks allow, every line ended by CR LF.
std::string fold_header(std::string_view name, std::string_view value);

// ---- address lists ----

// One entry of an address list: the display name (quotes removed) and the
// mailbox as written (angle brackets removed).
struct AddrItem {
    std::string name;
    std::string addr;
    std::string text;  // the entry as written
    bool ok = true;    // false when the name holds specials outside quotes
                       // ("a@b RCPT TO:<c@d>" names no clear recipient)
};
// Splits a list at the commas that stand outside double quotes, comments and
// angle brackets. Empty entries are left out; each entry's mailbox is the
// text in angle brackets, else the entry without its comments.
std::vector<AddrItem> split_addr_list(std::string_view list);
// The list for a To or Cc header: display names encoded, mailboxes as given,
// entries joined by ", ".
std::string encode_addr_list(std::string_view list);
// True for a mailbox that may go into an SMTP command: one "@" or more, no
// blank, control character, angle bracket, comma or quote, at most 320 bytes.
bool addr_sendable(std::string_view addr);

// Copy of at most size-1 bytes of src with every double-quoted section
// (quotes included) left out.
std::string strnqcpy(std::string_view src, size_t size);
// Tokenizer over an address text: skips separator characters, then takes a
// token up to the next separator outside double quotes and comments.
struct AddrTokens {
    std::string text;
    size_t pos = 0;
    explicit AddrTokens(std::string_view t) : text(t) {}
    // The next token, or false when the text is used up.
    bool next(std::string_view separators, std::string& token);
};
// The token (at most 511 bytes) when it holds an "@", else empty.
std::string fix_addr(std::string_view token);

// ---- bodies ----

// Every byte below 128, and no control character other than CR, LF, tab
// and escape.
bool printable(std::string_view text);
// Quoted-printable of one text line (no line end in it): "=", bytes above
// 127 and control characters other than tab are escaped, a blank or tab at
// the end is escaped, and soft line breaks ("=" CR LF) keep every line
// within 76 characters. Appends to out.
void qp_line(std::string_view line, std::string& out);
// The same for a whole text whose line ends are kept as CR LF.
std::string qprint(std::string_view text);
// Base64 of a text, padded, without line breaks.
std::string sencode_base64(std::string_view in);
// Base64 of a stream in lines of 76 characters ended by CR LF: feed bytes in
// any pieces, then finish.
class Base64Lines {
public:
    // Appends the encoded lines that the bytes complete.
    void add(const unsigned char* data, size_t len, std::string& out);
    // Appends the rest (the last partial group padded, the last line ended).
    void finish(std::string& out);

private:
    unsigned char carry_[3] = {};
    size_t ncarry_ = 0;
    size_t col_ = 0;  // characters on the current line
    void put_group(const unsigned char* g, size_t n, std::string& out);
};

// Wrap width for outgoing text: the setting send_wrap, 75 when 0 or unset.
int get_send_wrap();
// Breaks lines in place: the first blank or tab met once a line has passed
// `width` characters (UTF-8 characters, not bytes) becomes a line feed. An
// escape stops wrapping (ISO-2022-JP text is never broken). Width <= 0
// changes nothing.
void do_wrap(std::string& text, int width);
// A copy broken at `width`: after the last blank of a line that passes the
// width (or at the width when it has none), never inside an HTML character
// reference; an escape stops wrapping. A text within the width is returned
// as it is.
std::string wrap(std::string_view text, int width);

// ---- identifiers and dates ----

// "<time.pid.counter@domain>", the counter growing per call.
std::string lib_email_mid();
// The Date value for now: the site's `timezone` text, or a numeric offset,
// or "GMT". `fixed`, when not empty, is returned cleaned instead.
std::string lib_email_date(std::string_view fixed = {});
// The same for a given moment and zone (what lib_email_date formats).
std::string email_date_text(long when, long gmtoff, std::string_view zone_text);
