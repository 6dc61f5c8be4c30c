// Encoded words of header texts.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/message/rfc2047.h"

namespace {

struct Case {
    const char* in;
    const char* out;
    int words;
};

TEST(Rfc2047, DecodesHeaderTexts) {
    const Case cases[] = {
        {"plain text", "plain text", 0},
        {"=?iso-8859-1?Q?Caf=E9_au_lait?=", "Caf\xc3\xa9 au lait", 1},
        {"=?utf-8?B?SGVsbG8gV8O2cmxk?=", "Hello W\xc3\xb6rld", 1},
        {"=?UTF-8?q?lower_hex_=c3=a9?=", "lower hex \xc3\xa9", 1},
        // White space between adjacent words is not text; inside a word it is.
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab", 2},
        {"=?utf-8?q?a_?=\r\n =?utf-8?q?b?=", "a b", 2},
        {"=?utf-8?q?trailing_?= plain", "trailing  plain", 1},
        {"x =?utf-8?q?y?= z", "x y z", 1},
        // A character split between two words of one charset survives.
        {"=?utf-8?B?w6?= =?utf-8?B?qQ==?=", "\xc3\xa9", 2},
        {"=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf", 1},
        {"=?koi8-r?B?8NLJ18XU?=", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 1},
        {"=?utf-8*en?q?tagged?=", "tagged", 1},
        // Not encoded words: left as they were.
        {"a=b", "a=b", 0},
        {"=?utf-8?x?what?=", "=?utf-8?x?what?=", 0},
        {"=?utf-8?q?no end", "=?utf-8?q?no end", 0},
        {"=??q?empty charset?=", "=??q?empty charset?=", 0},
        {"=?utf-8?b?!!!?=", "=?utf-8?b?!!!?=", 0},
        // Decoded control characters cannot start a header line.
        {"=?utf-8?q?evil=0D=0ABcc:_x@y?=", "evil  Bcc: x@y", 1},
        // Raw 8-bit header text is read as UTF-8, else windows-1252.
        {"Gr\xc3\xbc\xc3\x9f""e", "Gr\xc3\xbc\xc3\x9f""e", 0},
        {"Caf\xe9", "Caf\xc3\xa9", 0},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(decode_rfc1522(c.in, out), c.words) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Rfc2047, WithoutConversionBytesStayAsSent) {
    std::string out;
    decode_rfc1522("=?iso-8859-1?Q?Caf=E9?=", out, RFC1522_BUF, false);
    EXPECT_EQ(out, "Caf\xe9");
}

TEST(Rfc2047, OutputIsBoundedWithoutSplittingACharacter) {
    std::string in = "=?utf-8?q?";
    for (int i = 0; i < 1500; i++) in += "=C3=A9";
    in += "?=";
    std::string out;
    decode_rfc1522(in, out);
    EXPECT_EQ(out.size(), 1998u);  // 999 whole characters in 1999 bytes
    out.clear();
    decode_rfc1522(in, out, 4);
    EXPECT_EQ(out, "\xc3\xa9");
    EXPECT_EQ(rfc1522s(static_cast<const char*>(nullptr)), "");
}

}  // namespace
