// The message body as pages show it: which alternative, quoting, attached
// files, cid images, uuencoded files and paging by a byte budget.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/message/charset.h"
#include "quillpad/message/item_body.h"
#include "quillpad/message/item_page.h"

namespace {

// StringSink keeps everything render_body writes in out. sent() reports those bytes plus a
// starting head count, so a test can make the page look as if it had already spent bytes before
// the body began.
class StringSink : public BodySink {
  public:
    // head defaults to zero, so sent() equals out.size() unless a test passes a head. The budget
    // test passes 5000, and a sink that has written 40 bytes then reports 5040.
    explicit StringSink(long head = 0) : head_(head) {}
    void write(std::string_view t) override { out += t; }
    long sent() const override { return head_ + static_cast<long>(out.size()); }
    std::string out;

  private:
    long head_;
};

// These are the options of an ordinary reading page, with a part_url callback whose output is easy
// to find. Part 3 named pic.png becomes "P3?n=pic.png&x". The tests look for "&amp;x", which shows
// the link was entity-encoded when it was written into the page.
BodyOptions reading() {
    BodyOptions o;
    o.part_url = [](int part, std::string_view name) {
        return "P" + std::to_string(part) + "?n=" + std::string(name) + "&x";
    };
    return o;
}

struct Rendered {
    std::string page;
    BodyResult res;
};

// render runs the whole path once. The message text becomes a line source, mime_scan fills the
// tree from it, and render_body walks the same source and tree into a fresh sink. Both steps get
// the same source because the tree's body ranges are positions in that text.
Rendered render(const std::string& msg, const BodyOptions& o, long head = 0) {
    TextLines src(msg);
    MimeTree t;
    mime_scan(src, t);
    StringSink sink(head);
    BodyResult r = render_body(src, t, o, sink);
    return {sink.out, r};
}

// This message has one plain part, quoted-printable in iso-8859-1 and containing angle brackets,
// and one HTML part with an onclick attribute and a script. Each case can then tell which
// alternative was chosen, check that the plain text's markup was entity-encoded and check that the
// script and attribute were stripped.
const std::string kAlternative =
    "Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=B\n\n"
    "--B\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
    "plain caf=E9 <version>\n"
    "--B\nContent-Type: text/html\n\n"
    "<p onclick=\"x()\">html <b>version</b></p><script>bad()</script>\n"
    "--B--\n";

// Each case names one text that must appear and one that must not. Seeing "café" in the plain form
// shows that the quoted-printable escape and the iso-8859-1 byte were decoded to UTF-8 before the
// text was encoded for the page.
TEST(ItemBody, AlternativeSuitsThePage) {
    struct Case {
        const char* name;
        bool quote, wml;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"reading shows the HTML", false, false, "html <b>version</b>", "plain"},
        {"a reply quotes the plain text", true, false, "&gt;plain café &lt;version&gt;", "html"},
        {"a phone gets the plain text", false, true, "plain café &lt;version&gt;", "<b>"},
    };
    for (const Case& c : cases) {
        BodyOptions o = reading();
        o.quote = c.quote;
        o.wml = c.wml;
        // The prefix is put before each quoted line. The expected "&gt;plain" shows it is written
        // exactly as given, with no space added.
        if (c.quote) o.prefix = "&gt;";
        Rendered r = render(kAlternative, o);
        EXPECT_NE(r.page.find(c.shown), std::string::npos) << c.name << ": " << r.page;
        EXPECT_EQ(r.page.find(c.hidden), std::string::npos) << c.name << ": " << r.page;
        // These two checks apply to every case, including those that show the plain text.
        EXPECT_EQ(r.page.find("bad()"), std::string::npos) << c.name;
        EXPECT_EQ(r.page.find("onclick"), std::string::npos) << c.name;
    }
}

// A related group (HTML plus the image it names by cid) sits inside a mixed message with two
// attachments: a GIF and a PDF whose name holds angle brackets. Parts are numbered in the order of
// their boundary lines: mixed 0, related 1, html 2, png 3, gif 4, pdf 5.
const std::string kRelated =
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
    "--M\nContent-Type: multipart/related; boundary=R\n\n"
    "--R\nContent-Type: text/html\n\n"
    "<img src=\"cid:pic@here\"><img src=\"https://tracker.example/t.gif\">\n"
    "--R\nContent-Type: image/png; name=\"pic.png\"\nContent-ID: <pic@here>\nContent-Transfer-Encoding: base64\n\n"
    "iVBORw0K\n"
    "--R--\n"
    "--M\nContent-Type: image/gif; name=\"other.gif\"\nContent-Disposition: attachment\n\n"
    "GIF89a\n"
    "--M\nContent-Type: application/pdf; name=\"a<b>.pdf\"\nContent-Disposition: attachment\n\n"
    "%PDF\n"
    "--M--\n";

// With inline_parts set, the cid reference is rewritten to the part link. cid_shown then lists
// part 3, so the same image is not repeated as an inline attachment (no alt="pic.png" tag
// appears).
TEST(ItemBody, CidImagesBecomePartLinksShownOnce) {
    BodyOptions o = reading();
    o.inline_parts = true;
    Rendered r = render(kRelated, o);
    // The cid image is part 3; the part is not shown again below.
    EXPECT_NE(r.page.find("<img src=\"P3?n=pic.png&amp;x\""), std::string::npos) << r.page;
    EXPECT_EQ(r.page.find("alt=\"pic.png\""), std::string::npos) << r.page;
    ASSERT_EQ(r.res.cid_shown.size(), 1u);
    EXPECT_EQ(r.res.cid_shown[0], 3);
    // The remote image is left out, address and all.
    EXPECT_EQ(r.page.find("tracker.example"), std::string::npos);
    // blocked counts the remote images that were left out, one in this message.
    EXPECT_EQ(r.res.blocked, 1);
    // Inline: a raster image in place, anything else a link, names encoded.
    EXPECT_NE(r.page.find("<img class=\"inline\" src=\"P4?n=other.gif&amp;x\" alt=\"other.gif\">"), std::string::npos);
    EXPECT_NE(r.page.find(">a&lt;b&gt;.pdf</a>"), std::string::npos) << r.page;

    // With allow_remote set, the same message keeps the remote address, so leaving it out depends
    // on this option alone.
    o.html.allow_remote = true;
    EXPECT_NE(render(kRelated, o).page.find("https://tracker.example/t.gif"), std::string::npos);
}

// Without inline_parts the GIF's name appears nowhere on a reading page. A quoted reply instead
// gets a plain "Attachment: name" line for each attachment.
TEST(ItemBody, AttachmentsOnlyInTheListUnlessInline) {
    Rendered r = render(kRelated, reading());
    EXPECT_EQ(r.page.find("other.gif"), std::string::npos) << r.page;
    BodyOptions q = reading();
    q.quote = true;
    q.prefix = "> ";
    r = render(kRelated, q);
    EXPECT_NE(r.page.find("Attachment: other.gif"), std::string::npos) << r.page;
}

// all_headers writes the raw header block ahead of the body. Encoded words are decoded and HTML
// characters are entity-encoded. The header text is expected at byte 6 of the page.
TEST(ItemBody, AllHeadersDecodedAndEncodedBeforeTheBody) {
    BodyOptions o = reading();
    o.all_headers = true;
    Rendered r = render("Subject: =?utf-8?q?caf=C3=A9?= <b>\nX-Note: a&b\n\nbody\n", o);
    EXPECT_EQ(r.page.find("Subject: café &lt;b&gt;\nX-Note: a&amp;b\n"), 6u) << r.page;
    EXPECT_LT(r.page.find("X-Note"), r.page.find("body"));
    o.roffset = 3;  // later pages start with the body
    EXPECT_EQ(render("Subject: s\n\nbody text\n", o).page.find("Subject"), std::string::npos);
}

// A message whose only part is not text has no child part to link to, so its body is offered under
// the fixed part number 99.
TEST(ItemBody, OnePartNonTextMessageIsOfferedAsPart99) {
    const std::string msg =
        "MIME-Version: 1.0\nContent-Type: image/jpeg; name=\"cam.jpg\"\nContent-Transfer-Encoding: base64\n\n/9j/\n";
    Rendered r = render(msg, reading());
    EXPECT_NE(r.page.find("href=\"P99?n=cam.jpg&amp;x\""), std::string::npos) << r.page;
}

// Each begin/end block in a plain body is taken out of the text and replaced by a link, numbered
// from 100 in order of appearance. a.bin gets 100; pic.gif gets 101 and, with inline_parts set, is
// shown as an image. The encoded lines vanish, while the text between and after the blocks stays.
TEST(ItemBody, UuencodedFilesInTextAreLinksNumberedFrom100) {
    const std::string msg =
        "Subject: uu\n\nbefore\nbegin 644 a.bin\n#86)C\n`\nend\nbetween\nbegin 600 pic.gif\n#86)C\nend\nafter\n";
    BodyOptions o = reading();
    o.inline_parts = true;
    Rendered r = render(msg, o);
    EXPECT_NE(r.page.find("href=\"P100?n=a.bin&amp;x\""), std::string::npos) << r.page;
    EXPECT_NE(r.page.find("<img class=\"inline\" src=\"P101?n=pic.gif&amp;x\""), std::string::npos) << r.page;
    EXPECT_EQ(r.page.find("#86)C"), std::string::npos);
    EXPECT_NE(r.page.find("after"), std::string::npos);
}

// A message/rfc822 part is shown with its own From and Subject lines, decoded from encoded words
// and entity-encoded, followed by its body.
TEST(ItemBody, AttachedMessageShowsItsHeadersAndBody) {
    const std::string msg =
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nouter\n"
        "--M\nContent-Type: message/rfc822\n\nFrom: =?utf-8?q?J=C3=B6rg?= <j@x>\nSubject: inner <s>\n\ninner body\n--M--\n";
    Rendered r = render(msg, reading());
    EXPECT_NE(r.page.find("From: Jörg &lt;j@x&gt;"), std::string::npos) << r.page;
    EXPECT_NE(r.page.find("Subject: inner &lt;s&gt;"), std::string::npos);
    EXPECT_NE(r.page.find("inner body"), std::string::npos);
}

std::string numbered_lines(int n) {
    std::string msg = "Subject: long\n\n";
    for (int i = 0; i < n; i++) msg += "word" + std::to_string(i) + " alpha beta gamma delta epsilon\n";
    return msg;
}

// Pages are fetched as a reader would fetch them. Each render starts at roffset, and while more is
// set the next one starts at next_offset. A page may exceed the budget by up to 20 bytes, must
// move forward and must end with "...". With 400 lines of about 40 bytes and a 2000-byte budget
// this takes more than five pages, which together hold every line's first word.
TEST(ItemBody, PagingCutsAtTheBudgetAndGoesOnAtTheWordCut) {
    const std::string msg = numbered_lines(400);
    BodyOptions o = reading();
    o.budget = 2000;
    std::string all;
    long offset = 0;
    int pages = 0;
    // The cap of 100 pages ends the loop even if offsets stop advancing; the ASSERT below reports
    // that case first.
    for (; pages < 100; pages++) {
        o.roffset = offset;
        Rendered r = render(msg, o);
        EXPECT_LE(static_cast<long>(r.page.size()), o.budget + 20);
        all += r.page;
        if (!r.res.more) break;
        ASSERT_GT(r.res.next_offset, offset) << "every page moves on";
        EXPECT_NE(r.page.find("..."), std::string::npos);
        offset = r.res.next_offset;
    }
    EXPECT_GT(pages, 5);
    for (int i = 0; i < 400; i++)
        EXPECT_NE(all.find("word" + std::to_string(i) + " "), std::string::npos) << i;
}

// A head of 5000 bytes already exceeds the 100-byte budget. The page must still show the first
// line and a next offset past 0, so paging cannot stall on pages with no text.
TEST(ItemBody, PageWhoseHeadUsedTheBudgetStillShowsSomeText) {
    BodyOptions o = reading();
    o.budget = 100;
    Rendered r = render(numbered_lines(50), o, /*head=*/5000);
    EXPECT_TRUE(r.res.more);
    EXPECT_GT(r.res.next_offset, 0);
    EXPECT_NE(r.page.find("word0"), std::string::npos);
}

// Each é is two UTF-8 bytes. The text before the cut mark must still be valid UTF-8, so the cut
// has to move to the start of a character.
TEST(ItemBody, CutNeverSplitsACharacter) {
    std::string msg = "Subject: u\nContent-Type: text/plain; charset=utf-8\n\n";
    for (int i = 0; i < 300; i++) msg += "\xc3\xa9";
    msg += "\n";
    BodyOptions o = reading();
    o.budget = 301;  // an odd number of bytes falls inside a character
    Rendered r = render(msg, o);
    ASSERT_TRUE(r.res.more);
    size_t dots = r.page.find("...");
    ASSERT_NE(dots, std::string::npos);
    EXPECT_TRUE(utf8_valid(r.page.substr(0, dots))) << r.page;
}

// The line is about 16 KB with no break to cut at, and the test encoder keeps only 4000 bytes per
// call. The whole line still appears, followed by the next line, so the renderer must pass long
// lines to encode_line in pieces no longer than that.
TEST(ItemBody, VeryLongLinesAreShownWhole) {
    std::string line;
    for (int i = 0; i < 3000; i++) line += "w" + std::to_string(i) + " ";
    BodyOptions o = reading();
    o.encode_line = [](std::string_view s) { return std::string(s.substr(0, 4000)); };  // an encoder that cuts
    Rendered r = render("Subject: long\n\n" + line + "\nend\n", o);
    EXPECT_NE(r.page.find(line), std::string::npos);
    EXPECT_NE(r.page.find("end"), std::string::npos);
}

// Types a browser could run as markup or script (HTML, SVG, XHTML, XML, JavaScript), unknown text
// types, malformed types and empty types are sent as application/octet-stream. All of these clear
// show_inline. A zip keeps its type but is not inline. A charset is appended only when it holds no
// quote or semicolon.
TEST(PartDelivery, TypesThatCouldRunAreDownloads) {
    struct Case {
        const char* type;
        const char* charset;
        const char* sent;
        bool inline_ok;
    } cases[] = {
        {"image/png", "", "image/png", true},
        {"text/plain", "iso-8859-1", "text/plain; charset=iso-8859-1", true},
        {"text/plain", "x\"; evil", "text/plain", true},
        {"text/html", "", "application/octet-stream", false},
        {"image/svg+xml", "", "application/octet-stream", false},
        {"application/xhtml+xml", "", "application/octet-stream", false},
        {"text/xml", "", "application/octet-stream", false},
        {"application/x-javascript", "", "application/octet-stream", false},
        {"application/zip", "", "application/zip", false},
        {"text/unknown", "", "application/octet-stream", false},
        {"bad type\r\nX-Evil: 1", "", "application/octet-stream", false},
        {"", "", "application/octet-stream", false},
    };
    for (const Case& c : cases) {
        bool show_inline = true;
        EXPECT_EQ(delivery_type(c.type, c.charset, show_inline), c.sent) << c.type;
        EXPECT_EQ(show_inline, c.inline_ok) << c.type;
    }
}

// The plain filename turns each byte of é, the quote, CR, LF and the colon into "_" and keeps the
// space. A filename* parameter carries the full UTF-8 name percent-encoded. Neither form can end
// the header line, and an empty name gives the disposition alone.
TEST(PartDelivery, FileNamesCannotBreakTheHeader) {
    EXPECT_EQ(disposition_value("attachment", "report.pdf"), "attachment; filename=\"report.pdf\"");
    EXPECT_EQ(disposition_value("inline", ""), "inline");
    std::string v = disposition_value("attachment", "r\xc3\xa9sum\xc3\xa9\"\r\nX-Evil: 1.txt");
    EXPECT_EQ(v.find('\r'), std::string::npos);
    EXPECT_EQ(v.find('\n'), std::string::npos);
    EXPECT_EQ(v, "attachment; filename=\"r__sum_____X-Evil_ 1.txt\"; "
                 "filename*=UTF-8''r%C3%A9sum%C3%A9%22%0D%0AX-Evil%3A%201.txt");
}

}  // namespace
