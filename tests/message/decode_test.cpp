// Body decoders: base64, quoted-printable, uuencode and the per-part decoder.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/message/decode.h"

namespace {

std::string b64(std::string_view in) {
    B64Stream s;
    std::string out;
    s.feed(in, out);
    s.finish(out);
    return out;
}

TEST(Base64Stream, DecodesWhateverTheLineBreaks) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SGVsbG8=", "Hello"},
        {"SGVs\r\nbG8=", "Hello"},        // groups run across line ends
        {"SGVsbG8", "Hello"},             // no padding: the last group still counts
        {"SGVsbA==", "Hell"},
        {"S G V s b G 8 =", "Hello"},     // blanks are skipped
        {"SGVs!bG8=", "Hello"},           // so is junk, as RFC 2045 asks
        {"SGk=SGk=", "HiHi"},             // padding ends a group, decoding goes on
        {"S", ""},                        // a lone character is no byte
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(b64(c.in), c.out) << c.in;
}

TEST(Base64Stream, SplitAnywhereGivesTheSameBytes) {
    const std::string text = "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw==";
    const std::string whole = b64(text);
    ASSERT_EQ(whole, "The quick brown fox jumps over the lazy dog");
    for (size_t cut = 0; cut <= text.size(); cut++) {
        B64Stream s;
        std::string out;
        s.feed(std::string_view(text).substr(0, cut), out);
        s.feed(std::string_view(text).substr(cut), out);
        s.finish(out);
        EXPECT_EQ(out, whole) << cut;
    }
    B64Stream s;
    std::string out;
    s.feed("a!b?c", out);
    EXPECT_EQ(s.junk(), 2u);
}

TEST(QuotedPrintable, DecodesLines) {
    struct {
        const char* in;
        const char* out;
        bool soft;
    } cases[] = {
        {"Caf=E9", "Caf\xe9", false},
        {"lower =c3=a9", "lower \xc3\xa9", false},
        {"soft break=", "soft break", true},
        {"soft with padding=  ", "soft with padding", true},
        {"a=3Db", "a=b", false},
        {"not hex =ZZ and =4", "not hex =ZZ and =4", false},
        {"=", "", true},
        {"8-bit \xe9 kept", "8-bit \xe9 kept", false},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(decode_quote(c.in, out), c.soft) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Uuencode, DecodesLinesAndBlocks) {
    std::string out;
    EXPECT_EQ(decode_uu("#0V%T", out), 3u);
    EXPECT_EQ(out, "Cat");
    out.clear();
    EXPECT_EQ(decode_uu("M", out), 45u);  // a line shorter than its count gives zero bytes, no overrun
    EXPECT_EQ(out, std::string(45, '\0'));
    out.clear();
    EXPECT_EQ(decode_uu("", out), 0u);

    std::string name;
    EXPECT_TRUE(uu_begin("begin 644 Photo.JPG", name));
    EXPECT_EQ(name, "Photo.JPG");
    EXPECT_TRUE(uu_begin("begin 0755 run.sh  ", name));
    EXPECT_EQ(name, "run.sh");
    EXPECT_FALSE(uu_begin("begin 64 x", name));   // the mode has three or four octal digits
    EXPECT_FALSE(uu_begin("begin 644", name));    // and a name follows
    EXPECT_FALSE(uu_begin("beginning of text", name));
    EXPECT_TRUE(uu_end("end"));
    EXPECT_FALSE(uu_end("ending"));
}

TEST(TransferEncoding, NamesAreRead) {
    EXPECT_EQ(cte_of(" Base64"), Cte::base64);
    EXPECT_EQ(cte_of("quoted-printable (comment)"), Cte::qp);
    EXPECT_EQ(cte_of("\"QUOTED-PRINTABLE\""), Cte::qp);
    EXPECT_EQ(cte_of("x-uuencode"), Cte::uuencode);
    EXPECT_EQ(cte_of("8bit"), Cte::none);
    EXPECT_EQ(cte_of(""), Cte::none);
}

// The line end before the closing boundary belongs to the boundary; a body
// that runs to the end of the message keeps its last one.
TEST(BodyDecoder, LastLineEndBelongsToTheBoundary) {
    struct {
        Cte cte;
        bool to_end;
        std::string out;
    } cases[] = {
        {Cte::none, false, "one\ntwo"},
        {Cte::none, true, "one\ntwo\n"},
        {Cte::qp, false, "one\ntwo"},
    };
    for (const auto& c : cases) {
        BodyDecoder d(c.cte);
        std::string out;
        d.line("one", true, out);
        d.line("two", true, out);
        d.finish(out, c.to_end);
        EXPECT_EQ(out, c.out);
    }
    BodyDecoder qp(Cte::qp);
    std::string out;
    qp.line("joined=", true, out);
    qp.line("line", true, out);
    qp.finish(out, false);
    EXPECT_EQ(out, "joinedline");

    BodyDecoder uu(Cte::uuencode);
    out.clear();
    for (const char* l : {"junk before", "begin 644 cat.txt", "#0V%T", "`", "end", "#0V%T"}) uu.line(l, true, out);
    uu.finish(out, true);
    EXPECT_EQ(out, "Cat");
}

}  // namespace
