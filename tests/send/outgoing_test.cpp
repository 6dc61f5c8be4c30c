// Encoding of outgoing mail: encoded words, folding, address lists,
// quoted-printable, base64, wrapping, Message-ID and Date.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "quillpad/message/mime64.h"
#include "quillpad/send/outgoing.h"

namespace {

// Decodes every "=?UTF-8?B?...?=" word (blanks between two encoded words
// dropped, as a reader does) so that tests compare texts, not encodings.
std::string decode_words(const std::string& in) {
    // Only the base64 alphabet is matched, so a word with any other character is kept as raw text.
    static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    std::string out;
    auto it = std::sregex_iterator(in.begin(), in.end(), word);
    size_t at = 0;
    bool prev_word = false;
    for (; it != std::sregex_iterator(); ++it) {
        std::string between = in.substr(at, static_cast<size_t>(it->position()) - at);
        // Text between two encoded words is dropped only when it is all blanks: "=?..?= =?..?="
        // gives the two texts joined, while "Re: " before the first word is kept.
        if (!(prev_word && between.find_first_not_of(" \t\r\n") == std::string::npos)) out += between;
        std::string text;
        decode_base64((*it)[1].str(), text);
        out += text;
        at = static_cast<size_t>(it->position() + it->length());
        prev_word = true;
    }
    out += in.substr(at);
    return out;
}

// Each text must decode back to itself, blanks at either end included, and every byte of the
// encoding must be 7-bit.
TEST(EncodeWords, PlainTextIsUnchangedAndEightBitWordsRoundTrip) {
    const std::vector<std::string> cases = {
        "Hello world",
        "Caf\xC3\xA9 au lait",
        "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln und M\xC3\xBCnchen",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x81\xAE \xE4\xBB\xB6\xE5\x90\x8D",
        "tail\xC3\xA9",
        "  leading and trailing  ",
    };
    for (const std::string& s : cases) {
        std::string enc = encode_rfc1522(s);
        EXPECT_EQ(decode_words(enc), s) << enc;
        for (unsigned char c : enc) EXPECT_LT(c, 128) << enc;
    }
    EXPECT_EQ(encode_rfc1522("Hello world"), "Hello world");
    // Only the word that needs it is encoded; neighbours stay readable.
    EXPECT_EQ(encode_rfc1522("Re: Caf\xC3\xA9 ok"), "Re: =?UTF-8?B?Q2Fmw6k=?= ok");
}

// "=?UTF-8?B?" and "?=" take 12 of the 75 characters, leaving 63, which hold at most 15 groups of
// four, that is 45 bytes; so the 180 bytes need at least four words.
TEST(EncodeWords, LongRunsSplitIntoShortWordsAtCharacterBoundaries) {
    std::string s;
    for (int i = 0; i < 60; i++) s += "\xE2\x82\xAC";  // 60 euro signs, 180 bytes
    std::string enc = encode_rfc1522(s);
    EXPECT_EQ(decode_words(enc), s);
    std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    int words = 0;
    for (auto it = std::sregex_iterator(enc.begin(), enc.end(), word); it != std::sregex_iterator(); ++it) {
        words++;
        EXPECT_LE(it->length(), 75);
        std::string text;
        decode_base64((*it)[1].str(), text);
        // Every euro sign is three bytes, so a word holding a count of bytes not divisible by
        // three has cut a character.
        EXPECT_EQ(text.size() % 3, 0u) << "a word split a character";
    }
    EXPECT_GT(words, 1);
}

// Whatever the encoder does with them, CR, LF and NUL may not appear in its output, so no text can
// start a new header line.
TEST(EncodeWords, ControlCharactersCannotStartAHeader) {
    // The explicit length of 5 keeps the NUL, which a C string literal would end at.
    const std::string hostile[] = {"Hi\r\nBcc: evil@example.com", "Hi\nX-Evil: 1", "Hi\rX: 1",
                                   std::string("a\0b\r\n", 5)};
    for (const std::string& h : hostile) {
        std::string enc = encode_rfc1522(h);
        EXPECT_EQ(enc.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << enc;
    }
    // CR and LF each become a blank and DEL becomes a blank, while a tab stays: "a\r\nb" turns
    // into "a  b".
    EXPECT_EQ(header_clean("a\r\nb\tc\x7f"), "a  b\tc ");
}

// A phrase with a comma or quote is put in quotes, with each quote and backslash escaped by a
// backslash; blanks at the ends are trimmed and an empty phrase stays empty.
TEST(EncodePhrase, QuotesSpecialsAndEncodesEightBit) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"John Smith", "John Smith"},
        {"Smith, John", "\"Smith, John\""},
        {"Say \"hi\" \\o/", "\"Say \\\"hi\\\" \\\\o/\""},
        {"  padded  ", "padded"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_phrase(c.in), c.out) << c.in;
    // An 8-bit name goes out as encoded words, not as a quoted string.
    std::string j = encode_phrase("J\xC3\xBCrgen M\xC3\xBCller");
    EXPECT_EQ(decode_words(j), "J\xC3\xBCrgen M\xC3\xBCller");
    EXPECT_EQ(j.find('"'), std::string::npos);
    // With no display name only the bare address is written, without angle brackets.
    EXPECT_EQ(format_mailbox("", "a@b.c"), "a@b.c");
    EXPECT_EQ(format_mailbox("Ann", "a@b.c"), "Ann <a@b.c>");
}

// The value is about 270 characters, so it must fold into more than two lines, each within
// HEADER_FOLD_WIDTH and each continuation starting with a blank.
TEST(FoldHeader, LinesStayShortAndUnfoldToTheValue) {
    std::string value;
    for (int i = 0; i < 40; i++) value += "word" + std::to_string(i) + " ";
    value.pop_back();
    std::string h = fold_header("Subject", value);
    ASSERT_GE(h.size(), 2u);
    EXPECT_EQ(h.substr(h.size() - 2), "\r\n");
    size_t start = 0;
    int lines = 0;
    while (start < h.size()) {
        // The result ends in CR LF, so every line has an end and the loop stops exactly at the
        // size.
        size_t end = h.find("\r\n", start);
        EXPECT_LE(end - start, HEADER_FOLD_WIDTH);
        if (start > 0) {
            EXPECT_EQ(h[start], ' ');  // continuation lines start with a blank
        }
        start = end + 2;
        lines++;
    }
    EXPECT_GT(lines, 2);
    // Removing only the CR LF pairs must give the original, so folding adds nothing but line
    // breaks: the blank starting each continuation line is one of the value's own blanks.
    std::string unfolded = std::regex_replace(h, std::regex("\r\n"), "");
    EXPECT_EQ(unfolded, "Subject: " + value);
    EXPECT_EQ(fold_header("To", "a@b.c"), "To: a@b.c\r\n");
}

// Commas inside quotes, a comment or angle brackets do not split; the empty item between ",," is
// dropped, so six pieces give five items, and a comment after the address becomes its name.
TEST(AddrList, SplitsAtCommasOutsideQuotesCommentsAndBrackets) {
    auto items = split_addr_list(
        "\"Smith, John\" <js@x.org>, plain@y.org, bob@z.org (Bob, the boss), <bare@w.org>,, Ann <ann@v.org>");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].name, "Smith, John");
    EXPECT_EQ(items[0].addr, "js@x.org");
    EXPECT_EQ(items[1].addr, "plain@y.org");
    EXPECT_EQ(items[2].addr, "bob@z.org");
    EXPECT_EQ(items[2].name, "Bob, the boss");
    EXPECT_EQ(items[3].addr, "bare@w.org");
    EXPECT_EQ(items[4].name, "Ann");
    // A quoted display name that looks like an address adds no recipient.
    auto q = split_addr_list("\"evil@attacker.org\" <friend@x.org>");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].addr, "friend@x.org");
}

// A sendable address has an "@" and no blank, CR, LF, angle bracket or comma; an over-long one is
// refused too.
TEST(AddrList, SendableMailboxes) {
    for (const char* ok : {"a@b.c", "first.last+tag@sub.example.org"}) EXPECT_TRUE(addr_sendable(ok)) << ok;
    for (const char* bad : {"", "nobody", "a@b.c\r\nRCPT TO:<x@y>", "a b@c.d", "a@b.c>", "<a@b.c", "a@b,c@d"})
        EXPECT_FALSE(addr_sendable(bad)) << bad;
    // 300 + 1 + 30 gives 331 characters; the test fixes only that this length is refused.
    EXPECT_FALSE(addr_sendable(std::string(300, 'a') + "@" + std::string(30, 'b')));
}

// Names that are plain ASCII and bare addresses pass unchanged; an 8-bit name is encoded while the
// address after it stays readable, with its blank before it.
TEST(AddrList, HeaderFormEncodesNamesOnly) {
    EXPECT_EQ(encode_addr_list("Ann <ann@v.org>, b@w.org"), "Ann <ann@v.org>, b@w.org");
    std::string e = encode_addr_list("Jos\xC3\xA9 <j@x.org>");
    EXPECT_EQ(decode_words(e), "Jos\xC3\xA9 <j@x.org>");
    EXPECT_NE(e.find(" <j@x.org>"), std::string::npos);
}

// next splits at any of the delimiters given and does not return them, but a quoted string or a
// parenthesised comment stays one token, delimiters inside it included.
TEST(AddrTokens, TokensAndFixAddr) {
    AddrTokens t("\"Doe, J\" <j@x.org>, k@y.org (K, Esq)");
    std::vector<std::string> toks;
    std::string tok;
    while (t.next(", <>", tok)) toks.push_back(tok);
    ASSERT_EQ(toks.size(), 4u);
    EXPECT_EQ(toks[0], "\"Doe, J\"");  // the quoted part is one token
    EXPECT_EQ(toks[1], "j@x.org");
    EXPECT_EQ(toks[2], "k@y.org");
    EXPECT_EQ(toks[3], "(K, Esq)");
    EXPECT_EQ(fix_addr("j@x.org"), "j@x.org");
    // A comment token gives no address.
    EXPECT_EQ(fix_addr("(K, Esq)"), "");
    // strnqcpy leaves out the quoted part and keeps the rest, leading blank included; a size of 4
    // keeps 3 characters.
    EXPECT_EQ(strnqcpy("\"Doe, J\" <j@x.org>", 100), " <j@x.org>");
    EXPECT_EQ(strnqcpy("abcdef", 4), "abc");
}

// Printable means 7-bit text: CR, LF, tab and ESC pass, while NUL, BEL and any byte of 128 or more
// do not.
TEST(Printable, SevenBitTextOnly) {
    EXPECT_TRUE(printable("plain text\r\n\twith tab and \x1b escape"));
    EXPECT_FALSE(printable("caf\xC3\xA9"));
    EXPECT_FALSE(printable(std::string("nul\0", 4)));
    EXPECT_FALSE(printable("bell\x07"));
}

// An equals sign, a tab and each 8-bit byte become "=" and two upper-case hex digits; a blank at a
// line end is escaped too; a bare LF becomes CR LF; a leading dot is left alone.
TEST(QuotedPrintable, EscapesAndSoftBreaks) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"a=b", "a=3Db"},
        {"tab\there", "tab=09here"},
        {"caf\xC3\xA9", "caf=C3=A9"},
        {"trailing ", "trailing=20"},
        {"line1\r\nline2\nline3", "line1\r\nline2\r\nline3"},
        {".dot stays", ".dot stays"},
    };
    for (const Case& c : cases) EXPECT_EQ(qprint(c.in), c.out) << c.in;
    // 200 characters must be split by soft breaks, a line ending in "=", into lines within
    // QP_LINE_MAX; dropping those "=" signs and the breaks gives the escaped text back.
    std::string long_line(200, 'x');
    long_line += "\xC3\xA9";
    std::string q = qprint(long_line);
    size_t start = 0;
    std::string joined;
    // The "<=" lets an empty piece after a final CR LF be checked too; the break at npos ends the
    // loop.
    while (start <= q.size()) {
        size_t end = q.find("\r\n", start);
        std::string part = q.substr(start, end == std::string::npos ? q.npos : end - start);
        EXPECT_LE(part.size(), QP_LINE_MAX);
        if (end != std::string::npos) {
            ASSERT_EQ(part.back(), '=');  // soft break
            part.pop_back();
        }
        joined += part;
        if (end == std::string::npos) break;
        start = end + 2;
    }
    EXPECT_EQ(joined, std::string(200, 'x') + "=C3=A9");
}

// One and two bytes of input give two and one padding signs; three bytes give none.
TEST(Base64, TextAndStreamedLines) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user@example.org", "dXNlckBleGFtcGxlLm9yZw=="},
    };
    for (const Case& c : cases) EXPECT_EQ(sencode_base64(c.in), c.out);

    // The stream encoder gives the same text whatever the piece sizes.
    std::string data;
    // 37 is odd, so i * 37 + 11 taken modulo 256 runs through all 256 byte values in every 256
    // steps: the data is not just text.
    for (int i = 0; i < 1000; i++) data += static_cast<char>((i * 37 + 11) & 0xFF);
    std::string whole = sencode_base64(data);
    // The sizes cover less than one group of three, exactly one group, odd sizes, 57 bytes (76
    // characters of output) and the whole input in one call.
    for (size_t piece : {1u, 2u, 3u, 7u, 57u, 100u, 1000u}) {
        Base64Lines b;
        std::string out;
        for (size_t at = 0; at < data.size(); at += piece)
            b.add(reinterpret_cast<const unsigned char*>(data.data()) + at, std::min(piece, data.size() - at), out);
        b.finish(out);
        std::string joined;
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            // Every line, the last included, ends in CR LF and is at most BASE64_LINE long.
            EXPECT_LE(end - start, BASE64_LINE);
            joined += out.substr(start, end - start);
            start = end + 2;
        }
        EXPECT_EQ(joined, whole) << "pieces of " << piece;
    }
}

// do_wrap changes the text in place, turning into a newline the first blank reached after width
// characters: in "aaaa bbbb cccc dddd" at width 8 that is the blank after "bbbb".
TEST(Wrap, DoWrapBreaksAtTheFirstBlankPastTheWidth) {
    std::string t = "aaaa bbbb cccc dddd";
    do_wrap(t, 8);
    EXPECT_EQ(t, "aaaa bbbb\ncccc dddd");
    std::string cjk = "\xC3\xA9\xC3\xA9\xC3\xA9 x";  // three characters, six bytes: within width 4
    do_wrap(cjk, 4);
    EXPECT_EQ(cjk, "\xC3\xA9\xC3\xA9\xC3\xA9 x");
    std::string esc = "aaaa bbbb \x1b$B cccc dddd";
    do_wrap(esc, 3);
    EXPECT_EQ(esc, "aaaa\nbbbb\n\x1b$B cccc dddd");  // nothing after the escape is broken
    std::string none = "a b c";
    // A width of 0 leaves the text as it is.
    do_wrap(none, 0);
    EXPECT_EQ(none, "a b c");
}

// wrap returns a copy broken at the last blank that fits; a word longer than the width is cut at
// the width ("abcdefghij" at 4), but a character reference such as "&amp;" stays whole even at
// five characters.
TEST(Wrap, CopyBreaksAfterTheLastBlankAndKeepsReferences) {
    EXPECT_EQ(wrap("short", 10), "short");
    EXPECT_EQ(wrap("one two three four", 9), "one two\nthree\nfour");
    EXPECT_EQ(wrap("abcdefghij", 4), "abcd\nefgh\nij");
    EXPECT_EQ(wrap("ab &amp; cd", 4), "ab\n&amp;\ncd");
}

TEST(MailIds, MessageIdsDifferAndDatesCarryTheZone) {
    // Two ids taken one after the other must differ.
    std::string a = lib_email_mid(), b = lib_email_mid();
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(<[0-9a-f]+\.[0-9a-f]+\.\d+@[^>]+>)"))) << a;
    const long t = 1700000000;  // Tue, 14 Nov 2023 22:13:20 UTC
    EXPECT_EQ(email_date_text(t, 0, ""), "Tue, 14 Nov 2023 22:13:20 GMT");
    // The offset is in seconds east of UTC: 19800 is 5 h 30 min, shown as +0530 and moving the
    // time past midnight; -12600 is -3 h 30 min, shown as -0330.
    EXPECT_EQ(email_date_text(t, 19800, ""), "Wed, 15 Nov 2023 03:43:20 +0530");
    EXPECT_EQ(email_date_text(t, -12600, ""), "Tue, 14 Nov 2023 18:43:20 -0330");
    // A zone name, when given, is written instead of the numeric offset.
    EXPECT_EQ(email_date_text(t, 3600, "CET"), "Tue, 14 Nov 2023 23:13:20 CET");
    // A date taken from outside has each CR and LF replaced by a blank, so it cannot start a
    // header of its own.
    EXPECT_EQ(lib_email_date("Mon, 1 Jan 2024 00:00:00 +0000\r\nBcc: x@y"), "Mon, 1 Jan 2024 00:00:00 +0000  Bcc: x@y");
}

}  // namespace
