// Header matching, continuation lines, the list-column trimmer and the small
// text helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillpad/config/wm_ini.h"
#include "quillpad/message/headers.h"
#include "quillpad/message/mime64.h"
#include "quillpad/request/state.h"

namespace {

// One head_get case: the name to look for, the raw header line, the expected return value, and the
// value expected in the output when the line matches.
struct HeadCase {
    const char* name;
    const char* line;
    int matches;
    const char* value;
};

// Names compare ignoring case, and exactly one character after the name is skipped. "Subject:xy"
// therefore yields "y", and a name given without its colon keeps the blank that follows the colon.
TEST(HeadGet, RealWorldHeaderLines) {
    const HeadCase cases[] = {
        {"subject:", "Subject: hello", 1, "hello"},
        {"subject:", "SUBJECT: Mixed Case Value", 1, "Mixed Case Value"},
        {"subject:", "Subject:", 1, ""},
        {"subject:", "Subject:xy", 1, "y"},  // the character after the colon is always skipped
        {"subject:", "Subject:  two spaces", 1, " two spaces"},
        {"subject:", "Subjects: no", 0, ""},
        {"subject:", "Subj", 0, ""},
        {"x-uidl", "X-UIDL: abc", 1, " abc"},  // names without a colon: the colon is skipped
        {"content-disposition", "Content-Disposition: attachment; filename=\"a.pdf\"", 1,
         " attachment; filename=\"a.pdf\""},
        {"from:", "From: \"Doe, Jane\" <jane@example.org>", 1, "\"Doe, Jane\" <jane@example.org>"},
        {"from:", "Reply-To: x@y", 0, ""},
        {"date:", "Date: Tue, 25 Dec 1999 10:00:00 -0500", 1, "Tue, 25 Dec 1999 10:00:00 -0500"},
        {"to:", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The output is filled beforehand so that a non-matching line can be shown to leave it
        // untouched.
        std::string out = "unchanged";
        EXPECT_EQ(head_get(c.name, out, c.line), c.matches);
        EXPECT_EQ(out, c.matches ? c.value : "unchanged");
    }
}

// A 2000-character value must come back cut to HEAD_VALUE_MAX rather than whole.
TEST(HeadGet, ValueIsCutAt511) {
    std::string line = "Subject: " + std::string(2000, 'a');
    std::string out;
    ASSERT_EQ(head_get("subject:", out, line), 1);
    EXPECT_EQ(out.size(), HEAD_VALUE_MAX);
}

// head_cat appends to the target of the latest successful head_get. no_last breaks that link,
// after which head_cat returns 0 and changes nothing. Appending 600 more characters stops at
// HEAD_VALUE_MAX.
TEST(HeadGet, HeadCatAppendsToTheLastValueOnly) {
    std::string out;
    no_last();
    EXPECT_EQ(head_cat("x"), 0);
    ASSERT_EQ(head_get("subject:", out, "Subject: a"), 1);
    EXPECT_EQ(head_cat(" b"), 1);
    EXPECT_EQ(out, "a b");
    EXPECT_EQ(head_cat(std::string(600, 'c')), 1);
    EXPECT_EQ(out.size(), HEAD_VALUE_MAX);
    no_last();
    EXPECT_EQ(head_cat("x"), 0);
}

// Reads a header block the way the message readers do.
std::vector<std::string> read_block(const std::vector<std::string>& lines) {
    // Slots are indexed by header number; the loop starts at 1, so slot 0 is never filled. prev
    // holds the slot that continuation lines extend, or -1 for none.
    std::vector<std::string> slots(nhead);
    int prev = -1;
    for (const std::string& line : lines) {
        // The first empty line ends the header block; whatever follows is body and is not read.
        if (line.empty()) break;
        // A line starting with a space or tab continues the header read just before it, and its
        // leading blank is kept.
        if (prev >= 0 && (line[0] == ' ' || line[0] == '\t')) {
            head_catv(slots[prev], line);
            continue;
        }
        // Cleared before matching, so continuation lines after an unknown header such as X-Unknown
        // are dropped instead of joining an earlier slot.
        prev = -1;
        for (int i = 1; i < nhead; i++)
            if (head_getv(h_names[i], slots[i], line)) {
                prev = i;
                break;
            }
    }
    return slots;
}

// The second Subject replaces the first. The tab line and the two-blank line are appended with
// their blanks, giving "a folded\tsubject over  three lines".
TEST(HeadBlock, FoldedLinesRepeatsAndEmptyValues) {
    auto slots = read_block({
        "Subject: first",
        "Subject: a folded",
        "\tsubject over",
        "  three lines",
        "From: a@b",
        "X-Unknown: x",
        " continuation of an unknown header",
        "Cc:",
        "",
        "To: body@text",
    });
    EXPECT_EQ(slots[H_SUBJECT], "a folded\tsubject over  three lines");
    EXPECT_EQ(slots[H_FROM], "a@b");
    EXPECT_EQ(slots[H_CC], "");  // an empty value stores nothing
    EXPECT_EQ(slots[H_TO], "");  // after the empty line is body
}

// Starting from 500 characters, a 21-character continuation would pass 511, so head_catv refuses
// it whole and returns 0. Eleven characters land exactly on 511 and are accepted.
TEST(HeadBlock, ContinuationPastTheLimitIsDropped) {
    std::string slot(500, 's');
    EXPECT_EQ(head_catv(slot, " " + std::string(20, 'x')), 0);
    EXPECT_EQ(slot, std::string(500, 's'));
    EXPECT_EQ(head_catv(slot, std::string(11, 'y')), 1);
    EXPECT_EQ(slot.size(), 511u);
}

// An empty value or another header name returns 0 and keeps the earlier slot value.
TEST(HeadGetv, KeepsEarlierValueOnEmptyOrMismatch) {
    std::string slot = "old";
    EXPECT_EQ(head_getv("subject:", slot, "Subject:"), 0);
    EXPECT_EQ(head_getv("subject:", slot, "From: x"), 0);
    EXPECT_EQ(slot, "old");
    EXPECT_EQ(head_getv("subject:", slot, "Subject: new"), 1);
    EXPECT_EQ(slot, "new");
    // head_getv does not become the target of head_cat, so the append fails even right after a
    // successful head_getv.
    EXPECT_EQ(head_cat("x"), 0);  // the local value of head_getv is gone
}

struct TrimCase {
    const char* name;
    std::string text;
    int width;
    std::string expect;
};

// h_trim keeps width+1 characters and then appends "...": "abcdefghij" at width 4 gives
// "abcde...". An entity counts as one character, and two-byte and UTF-8 sequences stay whole. An
// open shift-out or ISO-2022-JP run is closed with SI or ESC ( B before the dots.
TEST(HTrim, CutsAtWidthWithoutBreakingCharacters) {
    const std::string esc = "\x1b";
    // ESC $ B switches into a double-byte set, followed by four two-byte pairs.
    const std::string jis_run = esc + "$B" + "\x30\x21\x30\x22\x30\x23\x30\x24";
    const TrimCase cases[] = {
        {"short text untouched", "hello", 10, "hello"},
        {"cut keeps width+1 characters", "abcdefghij", 4, "abcde..."},
        {"exactly width", "abcd", 4, "abcd"},
        {"one over width", "abcde", 4, "abcde..."},
        {"entity is never split", "ab&amp;cdef", 2, "ab&amp;..."},
        {"lone ampersand is a character", "a & b c d e f", 3, "a & ..."},
        {"two-byte characters stay whole", "\x82\xa0\x82\xa2\x82\xa4\x82\xa6", 1, "\x82\xa0\x82\xa2..."},
        {"lead byte at end of text is not read past", "ab\x82", 10, "ab"},
        {"UTF-8 three-byte characters stay whole", "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88", 1,
         "\xe3\x81\x82\xe3\x81\x84..."},
        {"shift-out run is closed", "a\x0e" "bcd", 1, "a\x0e" "bcd\x0f..."},
        {"ISO-2022-JP run closed with ESC ( B", "S:" + jis_run, 2, "S:" + jis_run + esc + "(B..."},
        {"ISO-2022-JP run ended by the text", "S:" + jis_run + esc + "(Btail end", 3,
         "S:" + jis_run + esc + "(B..."},
        {"dangling half of a double-byte pair dropped", "S:" + jis_run + "\x30", 30, "S:" + jis_run + esc + "(B"},
        {"escape at the very end", "ab" + esc + "$", 30, "ab" + esc + "$" + esc + "(B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h_trim(c.text.c_str(), c.width), c.expect);
    }
    // A null text gives an empty result.
    EXPECT_EQ(h_trim(nullptr, 5), "");
}

// Long runs of each awkward kind, with negative, zero, boundary and oversized widths, must all
// stay within 511 bytes.
TEST(HTrim, ResultNeverPassesItsBuffer) {
    const std::string texts[] = {
        std::string(3000, 'a'),
        std::string(3000, '\x82'),
        "\x1b$B" + std::string(3000, '\x30'),
        "\x0e" + std::string(3000, 'b'),
        std::string(1000, '\xe3'),
    };
    for (const auto& t : texts)
        for (int width : {-1, 0, 40, 507, 508, 5000}) {
            std::string r = h_trim(t.c_str(), width);
            EXPECT_LE(r.size(), 511u) << width;
        }
}

// The result points into the haystack at the first match ignoring case: "Text/HTML" starts at
// offset 14. An empty needle returns the haystack itself, and a null haystack gives null.
TEST(Strstrnc, CaseInsensitiveSearch) {
    const char* hay = "Content-Type: Text/HTML; charset=UTF-8";
    EXPECT_EQ(strstrnc(hay, "text/html"), hay + 14);
    EXPECT_EQ(strstrnc(hay, "CHARSET="), hay + 25);
    EXPECT_EQ(strstrnc(hay, "base64"), nullptr);
    EXPECT_EQ(strstrnc(hay, ""), hay);
    EXPECT_EQ(strstrnc("ab", "abc"), nullptr);
    EXPECT_EQ(strstrnc(nullptr, "a"), nullptr);
}

// n is the expected decoded length, or -1 when the input is rejected.
struct B64Case {
    const char* in;
    long n;
    std::string out;
};

// Any character outside the base64 alphabet, including a blank or a CR, makes the whole input fail
// with -1. The buffer overload and the appending string overload must agree. On failure the string
// keeps its "pre" prefix and nothing else.
TEST(Base64, DecodesGroupsAndRejectsForeignCharacters) {
    const B64Case cases[] = {
        {"VXNlcm5hbWU6", 9, "Username:"},
        {"UGFzc3dvcmQ6", 9, "Password:"},
        {"YQ==", 1, "a"},
        {"YWI=", 2, "ab"},
        {"YWJj", 3, "abc"},
        {"YWI", 2, "ab"},  // a short last group reads no further than the text
        {"", 0, ""},
        {"YW Jj", -1, ""},
        {"YWJj\r", -1, ""},  // a trailing CR makes the line fail
        {"YW*j", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char buf[64];
        long n = decode_base64(c.in, buf, sizeof buf);
        EXPECT_EQ(n, c.n);
        if (n >= 0) {
            EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.out);
        }
        std::string s = "pre";
        EXPECT_EQ(decode_base64(c.in, s), c.n);
        EXPECT_EQ(s, n >= 0 ? "pre" + c.out : "pre");
    }
}

// decode_base64s returns a pointer to its own buffer. 2000 groups would decode to 6000 bytes, but
// only 2047 come back. Invalid or null input gives an empty string.
TEST(Base64, StaticDecoderStaysInsideItsBuffer) {
    size_t len = 0;
    EXPECT_STREQ(decode_base64s("VXNlcm5hbWU6", &len), "Username:");
    EXPECT_EQ(len, 9u);
    std::string huge;
    for (int i = 0; i < 2000; i++) huge += "QUFB";  // 6000 decoded bytes
    const char* out = decode_base64s(huge.c_str(), &len);
    EXPECT_EQ(len, 2047u);
    EXPECT_EQ(std::string(out), std::string(2047, 'A'));
    EXPECT_STREQ(decode_base64s("not base64!", &len), "");
    EXPECT_STREQ(decode_base64s(nullptr), "");
    // Bounded raw decode writes nothing past the given size.
    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(decode_base64("YWJjZGVm", small, 3), 3);
    EXPECT_EQ(small[3], '#');
}

// The ini setting wins when set. Otherwise g.gwml picks the WML type with a no-cache header line,
// else text/html. A 600-character setting is cut to 511. The global flag and setting are restored
// at the end.
TEST(ContentType, SettingThenWmlThenHtml) {
    g.gwml = false;
    ini_set(I_CONTENT_TYPE, "");
    EXPECT_EQ(content_type(), "text/html");
    g.gwml = true;
    EXPECT_EQ(content_type(), "text/vnd.wap.wml\nCache-control: no-cache");
    ini_set(I_CONTENT_TYPE, "text/html; charset=utf-8");
    EXPECT_EQ(content_type(), "text/html; charset=utf-8");
    ini_set(I_CONTENT_TYPE, std::string(600, 't').c_str());
    EXPECT_EQ(content_type().size(), 511u);
    ini_set(I_CONTENT_TYPE, "");
    g.gwml = false;
}

}  // namespace
