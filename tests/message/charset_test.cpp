// Conversion of mail text in any character set to UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/message/charset.h"

namespace {

struct Case {
    const char* label;
    std::string in;
    std::string out;
};

const Case kCases[] = {
    {"utf-8", "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
    {"UTF8", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"utf-8", "bad \xff byte", "bad \xef\xbf\xbd byte"},                     // labelled UTF-8: U+FFFD
    {"utf-8", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},       // a surrogate is no character
    {"utf-8", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                       // nor an overlong slash
    {"iso-8859-1", "caf\xe9", "caf\xc3\xa9"},
    {"\"ISO-8859-1\"", "caf\xe9", "caf\xc3\xa9"},
    {"windows-1252", "\x93quoted\x94 \x80", "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac"},
    {"us-ascii", "na\xefve", "na\xc3\xafve"},                                // 8-bit text labelled ASCII
    {"iso-8859-2", "\xb1", "\xc4\x85"},                                      // ą
    {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    {"iso-2022-jp", "\x1b$B$3$s$K$A$O\x1b(B", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf"},
    {"shift_jis", "\x82\xb1\x82\xf1", "\xe3\x81\x93\xe3\x82\x93"},
    {"euc-kr", "\xc7\xd1\xb1\xdb", "\xed\x95\x9c\xea\xb8\x80"},
    {"ks_c_5601-1987", "\xc7\xd1", "\xed\x95\x9c"},
    {"gb2312", "\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87"},
    {"big5", "\xa4\xa4\xa4\xe5", "\xe4\xb8\xad\xe6\x96\x87"},
    {"utf-7", "Hi Mom -+Jjo--!", "Hi Mom -\xe2\x98\xba-!"},
    {"", "plain \xc3\xa9", "plain \xc3\xa9"},                               // unlabelled valid UTF-8 stays
    {"", "latin \xe9", "latin \xc3\xa9"},                                   // else windows-1252
    {"x-unknown-set", "mixed \xc3\xa9 and \xe9", "mixed \xc3\xa9 and \xc3\xa9"},
    // Labels that are no charset name are never handed to iconv as they stand.
    {"utf-8//IGNORE", "a\xe9", "a\xc3\xa9"},
    {"../../etc/x", "a\xe9", "a\xc3\xa9"},
    {"iso-2022-jp", "\x1b$B\xff\xff\x1b(B", "\xef\xbf\xbd\xef\xbf\xbd"},  // junk in a shifted run
};

TEST(Charset, ConvertsEachSetToUtf8) {
    for (const Case& c : kCases) EXPECT_EQ(to_utf8(c.label, c.in), c.out) << c.label << " " << c.in;
}

// Pieces may cut a character anywhere: the result is the same as in one go.
TEST(Charset, PiecesCutAnywhereGiveTheSameText) {
    for (const Case& c : kCases) {
        Utf8Converter conv(c.label);
        std::string out;
        for (char ch : c.in) conv.feed(std::string_view(&ch, 1), out);
        conv.finish(out);
        EXPECT_EQ(out, c.out) << c.label;
    }
}

// Converters of one set may share a descriptor one after another: one left
// in a shifted state, with a character cut or no finish, must not change how
// the next converter reads its text.
TEST(Charset, ALaterConverterStartsFresh) {
    struct Left {
        const char* label;
        const char* in;   // fed and dropped without finish
        const char* next; // then converted whole
        const char* out;
    } cases[] = {
        {"iso-2022-jp", "\x1b$B$3$s", "abc", "abc"},        // still in JIS X 0208
        {"iso-2022-jp", "\x1b$B$", "abc", "abc"},           // half a character held back
        {"shift_jis", "\x82", "abc", "abc"},               // lead byte without its trail
        {"utf-7", "+AGE", "abc", "abc"},                    // inside a base64 run
    };
    for (const Left& c : cases) {
        {
            Utf8Converter first(c.label);
            std::string ignored;
            first.feed(c.in, ignored);
        }
        EXPECT_EQ(to_utf8(c.label, c.next), c.out) << c.label << " after " << c.in;
    }
}

TEST(Charset, CharacterCutAtTheEndBecomesReplacement) {
    Utf8Converter conv("utf-8");
    std::string out;
    conv.feed("ab\xe2\x82", out);
    EXPECT_EQ(out, "ab");
    conv.finish(out);
    EXPECT_EQ(out, "ab\xef\xbf\xbd");
}

TEST(Charset, NamesAndKinds) {
    EXPECT_EQ(charset_name(" \"Windows-1252\" "), "WINDOWS-1252");
    EXPECT_EQ(charset_name("utf-8*en"), "UTF-8");  // RFC 2231 language suffix
    EXPECT_EQ(charset_name("has space"), "");
    EXPECT_EQ(charset_name(std::string(41, 'a')), "");
    EXPECT_EQ(Utf8Converter("latin1").kind(), CsKind::cp1252);
    EXPECT_EQ(Utf8Converter("koi8-r").kind(), CsKind::iconv);
    EXPECT_EQ(Utf8Converter("no-such-set").kind(), CsKind::automatic);
}

TEST(Charset, CutNeverSplitsACharacter) {
    const std::string s = "a\xc3\xa9\xe2\x82\xac";  // a é €
    EXPECT_EQ(utf8_cut(s, 1), 1u);
    EXPECT_EQ(utf8_cut(s, 2), 1u);
    EXPECT_EQ(utf8_cut(s, 3), 3u);
    EXPECT_EQ(utf8_cut(s, 5), 3u);
    EXPECT_EQ(utf8_cut(s, 99), s.size());
}

}  // namespace

namespace {

TEST(Charset, FoldsCaseOfEveryScript) {
    EXPECT_EQ(utf8_fold("\xc3\x80\xc3\x89 \xd0\x94\xd0\x9e\xd0\x9c Ab"), "\xc3\xa0\xc3\xa9 \xd0\xb4\xd0\xbe\xd0\xbc ab");
    EXPECT_EQ(utf8_fold("bad \xff byte"), "bad \xff byte");
}

}  // namespace
