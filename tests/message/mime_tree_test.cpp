// The MIME structure of messages: part numbers, headers, body ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillpad/message/decode.h"
#include "quillpad/message/mime_tree.h"

namespace {

// The tree outlives the TextLines it was scanned from. body() reads a part again through a new
// TextLines over the same text, using the part's body_start and body_end.
MimeTree scan(const std::string& text) {
    TextLines src(text);
    MimeTree t;
    mime_scan(src, t);
    return t;
}

// The decoded body of a part.
std::string body(const std::string& text, const MimePart& p) {
    // The decoder gets one line at a time with its line-end flag, and finish flushes what is left.
    // to_end marks a range that runs to the end of the message. The expected bodies show the
    // effect: an unclosed part keeps its last newline ("rest of message\n"), while a part ended by
    // a boundary does not ("x").
    TextLines src(text);
    src.seek(p.body_start, p.body_end);
    BodyDecoder d(p.h.cte);
    std::string out;
    MsgLine line;
    while (src.next(line)) d.line(line.text, line.eol, out);
    d.finish(out, p.to_end);
    return out;
}

// A preamble line, three parts and an epilogue. The top-level type carries a charset after the
// boundary. The third part's disposition is folded onto a tab-indented line, and its file name is
// a Windows path. The whole message is part 0, and the first boundary starts part 1.
const std::string kMixed =
    "From: a@b\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=XX; charset=us-ascii\n"
    "\n"
    "This is a multi-part message in MIME format.\n"
    "--XX\n"
    "Content-Type: text/plain\n"
    "\n"
    "hello\n"
    "--XX\n"
    "Content-Type: text/plain; name=\"a.txt\"\n"
    "\n"
    "file a\n"
    "--XX\n"
    "Content-Type: application/msword\n"
    "Content-Disposition: attachment;\n"
    "\tfilename=\"C:\\dir\\b.doc\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "SGVs\n"
    "bG8=\n"
    "--XX--\n"
    "epilogue\n";

// find(n) returns null past the last number. first_child and next_sibling walk the tree by part
// number and give -1 when there is no next part. The base64 body of part 3 spans two lines and
// decodes to "Hello". Preamble and epilogue belong to no part.
TEST(MimeTree, NumbersPartsByTheirBoundaryLines) {
    MimeTree t = scan(kMixed);
    ASSERT_EQ(t.parts.size(), 4u);
    EXPECT_TRUE(t.mime);
    EXPECT_EQ(t.parts[0].type, "multipart/mixed");
    EXPECT_EQ(t.parts[0].h.boundary, "XX");  // unquoted, cut at the ";"
    const MimePart* text = t.find(1);
    const MimePart* a = t.find(2);
    const MimePart* b = t.find(3);
    ASSERT_TRUE(text && a && b);
    EXPECT_EQ(body(kMixed, *text), "hello");
    EXPECT_EQ(a->h.name, "a.txt");
    EXPECT_EQ(body(kMixed, *a), "file a");
    EXPECT_EQ(nopath(b->h.name), "b.doc");
    EXPECT_EQ(b->h.disposition, "attachment");
    EXPECT_EQ(body(kMixed, *b), "Hello");
    EXPECT_EQ(t.find(4), nullptr);
    EXPECT_EQ(t.first_child(0), 1);
    EXPECT_EQ(t.next_sibling(1), 2);
    EXPECT_EQ(t.next_sibling(3), -1);
}

// The inner boundary "outer-2" begins with "outer", so matching needs the whole line, not a
// prefix. The embedded message's own top header gets an entry numbered -1 with parent 4. Its inner
// part then continues the outer numbering as 5.
TEST(MimeTree, NestedPartsAndEmbeddedMessages) {
    const std::string m =
        "Content-Type: multipart/mixed; boundary=\"outer\"\n"
        "\n"
        "--outer\n"
        "Content-Type: multipart/alternative; boundary=\"outer-2\"\n"
        "\n"
        "--outer-2\n"
        "Content-Type: text/plain; charset=utf-8\n"
        "\n"
        "plain\n"
        "--outer-2\n"
        "Content-Type: text/html\n"
        "\n"
        "<b>html</b>\n"
        "--outer-2--\n"
        "--outer\n"
        "Content-Type: message/rfc822\n"
        "\n"
        "Subject: inner\n"
        "Content-Type: multipart/mixed; boundary=in\n"
        "\n"
        "--in\n"
        "\n"
        "inner text\n"
        "--in--\n"
        "--outer--\n";
    MimeTree t = scan(m);
    // outer(0) alt(1) plain(2) html(3) message(4) inner top(-1) inner text(5)
    ASSERT_EQ(t.parts.size(), 7u);
    EXPECT_EQ(t.find(1)->type, "multipart/alternative");
    EXPECT_EQ(t.find(2)->h.charset, "utf-8");
    // "--outer-2--" starts with "--outer" but is the inner closing line.
    EXPECT_EQ(body(m, *t.find(3)), "<b>html</b>");
    EXPECT_TRUE(t.find(4)->message());
    EXPECT_EQ(t.parts[5].number, -1);
    EXPECT_EQ(t.parts[5].parent, 4);
    EXPECT_EQ(t.parts[5].type, "multipart/mixed");
    EXPECT_EQ(t.find(5)->type, "text/plain");  // no Content-Type: plain text
    EXPECT_EQ(body(m, *t.find(5)), "inner text");
    EXPECT_EQ(t.max_number, 5);
}

// Each malformed or minimal message must still yield the listed part count, last type and decoded
// body. An unclosed multipart runs to the end, a multipart without a boundary is plain text, and a
// digest's part is an embedded message with its own header entry. Blanks after a boundary are
// allowed, a line that only begins with the boundary stays body text, and CR LF ends lines like
// LF.
TEST(MimeTree, BrokenStructuresStillGiveParts) {
    struct {
        const char* name;
        std::string text;
        size_t parts;
        const char* last_type;
        const char* last_body;
    } cases[] = {
        {"no closing boundary",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nrest of message\n", 2, "text/plain",
         "rest of message\n"},
        {"part headers never end",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n--b--\n", 2, "text/html", ""},
        {"multipart without boundary", "Content-Type: multipart/mixed\n\nplain after all\n", 1, "text/plain",
         "plain after all\n"},
        {"digest parts are messages",
         "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: x\n\nbody\n--d--\n", 3, "text/plain",
         "body"},
        {"boundary with trailing blanks",
         "Content-Type: multipart/mixed; boundary=b\n\n--b  \n\nx\n--b--\t\n", 2, "text/plain", "x"},
        {"lookalike line is body", "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--bx\n--b--\n", 2,
         "text/plain", "--bx"},
        {"headers only", "Subject: nothing else", 1, "text/plain", ""},
        {"empty message", "", 1, "text/plain", ""},
        {"CRLF line ends", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n", 2,
         "text/plain", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MimeTree t = scan(c.text);
        ASSERT_EQ(t.parts.size(), c.parts);
        EXPECT_EQ(t.parts.back().type, c.last_type);
        EXPECT_EQ(body(c.text, t.parts.back()), c.last_body);
    }
}

TEST(MimeTree, HostileStructuresAreBounded) {
    // 300 nested multiparts: boundaries beyond the table's room are not learnt.
    std::string deep;
    for (int i = 0; i < 300; i++)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
    MimeTree t = scan(deep);
    EXPECT_TRUE(t.cut);
    // Scanning stops splitting once the boundary table is full, so the part list stays within the
    // depth limit plus the top part and one more.
    EXPECT_LE(t.parts.size(), static_cast<size_t>(MIME_MAX_DEPTH + 2));

    // 5000 parts: only the first MIME_MAX_PARTS are recorded, numbering goes on.
    std::string many = "Content-Type: multipart/mixed; boundary=b\n\n";
    // Each "--b" line opens a new part. Recording stops at MIME_MAX_PARTS, but max_number counts
    // all 5000, so numbers still match the order of parts in the message.
    for (int i = 0; i < 5000; i++) many += "--b\n\nx\n";
    t = scan(many);
    EXPECT_TRUE(t.cut);
    EXPECT_EQ(t.parts.size(), static_cast<size_t>(MIME_MAX_PARTS));
    EXPECT_EQ(t.max_number, 5000);

    // A header of a megabyte is cut, not kept whole.
    std::string huge = "Content-Type: text/plain; name=\"" + std::string(1 << 20, 'a') + "\"\n\nbody\n";
    t = scan(huge);
    // Stored header values are capped at kMaxField bytes, whatever the header's length.
    EXPECT_LE(t.parts[0].h.name.size(), HeaderBlock::kMaxField);
}

// The main value is lowercased and trimmed, while parameter names match in any case and values
// keep theirs. Quoted values drop backslash escapes, and unquoted values end at the semicolon with
// blanks trimmed. The star forms are decoded from their charset to UTF-8, numbered segments are
// joined by index whatever their order, and a star form beats the plain parameter. A parameter
// with no "=" is skipped, and an unclosed quote keeps the rest of the line.
TEST(HeaderParams, ParsesParameters) {
    struct {
        const char* in;
        const char* name;
        const char* value;
    } cases[] = {
        {"text/plain; charset=\"utf-8\"", "charset", "utf-8"},
        {"TEXT/Plain; CHARSET=UTF-8", "charset", "UTF-8"},
        {"attachment; filename=\"a \\\"quoted\\\" name.txt\"", "filename", "a \"quoted\" name.txt"},
        {"attachment; filename=unquoted name.pdf ; size=3", "filename", "unquoted name.pdf"},
        {"attachment; filename*=utf-8''%E2%82%AC%20rates.pdf", "filename", "\xe2\x82\xac rates.pdf"},
        {"attachment; filename*=iso-8859-1'fr'caf%E9.txt", "filename", "caf\xc3\xa9.txt"},
        {"attachment; filename*0=\"long \"; filename*1=\"name.txt\"", "filename", "long name.txt"},
        {"attachment; filename*1*=%C3%A9.txt; filename*0*=utf-8''caf", "filename", "caf\xc3\xa9.txt"},
        {"attachment; filename=\"plain\"; filename*=utf-8''better", "filename", "better"},
        {"text/plain; novalue; charset=x", "charset", "x"},
        {"text/plain; name=\"unterminated", "name", "unterminated"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_params(c.in).get(c.name), c.value) << c.in;
    EXPECT_EQ(parse_params(" Multipart/Mixed ; boundary=x").value, "multipart/mixed");
}

// hb.line takes header lines one at a time, and finish() fills headers(). An encoded-word name is
// decoded, a Content-Disposition filename beats a Content-Type name, and control bytes become "_".
// A byte that is not valid UTF-8 (0xE9 here) becomes the UTF-8 é.
TEST(HeaderBlock, FileNamesAreDecodedAndCleaned) {
    struct {
        std::vector<const char*> lines;
        const char* name;
    } cases[] = {
        {{"Content-Type: image/png; name=\"=?utf-8?B?w6lsw6k=?=.png\""}, "\xc3\xa9l\xc3\xa9.png"},
        {{"Content-Type: image/png; name=from-type.png", "Content-Disposition: inline; filename=from-disp.png"},
         "from-disp.png"},
        {{"Content-Disposition: attachment; filename=\"bad\x01name\""}, "bad_name"},
        {{"Content-Disposition: attachment; filename=\"caf\xe9.txt\""}, "caf\xc3\xa9.txt"},
    };
    for (const auto& c : cases) {
        HeaderBlock hb;
        for (const char* l : c.lines) hb.line(l);
        hb.finish();
        EXPECT_EQ(hb.headers().name, c.name);
    }
    HeaderBlock hb;
    hb.line("Content-ID:  <part1.abc@example.org> ");
    hb.line("Content-Type: text/plain");
    hb.line("Content-Type: text/html");  // the first of a repeated field counts
    hb.finish();
    // The Content-ID loses its surrounding blanks and angle brackets.
    EXPECT_EQ(hb.headers().content_id, "part1.abc@example.org");
    EXPECT_EQ(hb.headers().type, "text/plain");
}

// The boundary table is global state (bnd) shared by boundary_add and boundary_check, so the test
// clears it before and after. boundary_add returns 1 for any line with a boundary parameter,
// folded continuation lines included, and stores the value with "--" in front. get_boundary gives
// "" past the end. A line matches only a whole stored boundary, optionally followed by "--", which
// sets endbound. The table stops growing at MIME_MAX_BOUNDARIES.
TEST(BoundaryTable, LearnsAndMatchesBoundaries) {
    boundary_clear();
    EXPECT_EQ(boundary_add("Content-Type: multipart/mixed; boundary=\"a b\""), 1);
    EXPECT_EQ(boundary_add("\tboundary=plain; charset=x"), 1);
    EXPECT_EQ(boundary_add("Subject: nothing"), 0);
    EXPECT_EQ(get_boundary(0), "--a b");
    EXPECT_EQ(get_boundary(1), "--plain");
    EXPECT_EQ(get_boundary(7), "");
    EXPECT_EQ(boundary_check("--plain"), 1);
    EXPECT_FALSE(bnd.endbound);
    EXPECT_EQ(boundary_check("--a b--"), 1);
    EXPECT_TRUE(bnd.endbound);
    EXPECT_EQ(boundary_check("--plainer"), 0);
    for (int i = 0; i < 300; i++) boundary_add("boundary=x" + std::to_string(i));
    EXPECT_EQ(bnd.bound.size(), static_cast<size_t>(MIME_MAX_BOUNDARIES));
    boundary_clear();
    EXPECT_TRUE(bnd.bound.empty());
}

// nopath keeps what follows the last backslash, slash or colon. strip_brackets removes whichever
// angle brackets are present.
TEST(FileNames, PathsAndBrackets) {
    EXPECT_EQ(nopath("C:\\dir\\b.doc"), "b.doc");
    EXPECT_EQ(nopath("/etc/passwd"), "passwd");
    EXPECT_EQ(nopath("mac:name"), "name");
    EXPECT_EQ(nopath("plain"), "plain");
    EXPECT_EQ(strip_brackets("<id@x>"), "id@x");
    EXPECT_EQ(strip_brackets("<open"), "open");
    EXPECT_EQ(strip_brackets("bare"), "bare");
}

// FileLines and TextLines must split lines identically. LF, CR LF and a lone CR each end a line.
// eol is false for a piece cut at LINE_PIECE_MAX and for a last line with no ending, so the long
// last line comes back as a full piece and then the rest.
TEST(LineSource, FileAndTextGiveTheSameLines) {
    // Lines of every ending, and one longer than a piece.
    std::string text = "lf\ncrlf\r\nlone cr\rlast " + std::string(LINE_PIECE_MAX + 10, 'x');
    std::string path = ::testing::TempDir() + "/lines.txt";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    FileLines file;
    ASSERT_TRUE(file.open(path));
    TextLines mem(text);
    std::vector<std::string> a, b;
    MsgLine l;
    while (file.next(l)) a.push_back(std::string(l.text) + (l.eol ? "|" : "+"));
    while (mem.next(l)) b.push_back(std::string(l.text) + (l.eol ? "|" : "+"));
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0], "lf|");
    EXPECT_EQ(a[1], "crlf|");
    EXPECT_EQ(a[2], "lone cr|");
    EXPECT_EQ(a[3].size(), LINE_PIECE_MAX + 1);  // a piece, then the rest
    // seek(3, 7) limits reading to the bytes from 3 up to 7, which hold "crlf". One line comes
    // back, then none.
    ASSERT_TRUE(file.seek(3, 7));
    ASSERT_TRUE(file.next(l));
    EXPECT_EQ(l.text, "crlf");
    EXPECT_FALSE(file.next(l));
    remove(path.c_str());
}

}  // namespace
