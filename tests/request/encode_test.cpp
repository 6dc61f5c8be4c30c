// Encoders: HTML/WML escaping, URL parts, the message text pipeline and the
// login time code, including hostile input.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/config/log.h"
#include "common/capture.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"

namespace {

// Each test starts from cleared settings and fresh request and encoder state. path_script is the
// prefix that generated links use, as in the cmd=url link below.
class EncodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini_clear();
        g = RequestState{};
        enc = EncodeState{};
        g.path_script = "/cgi/qp";
    }
};

// One table row: a label, whether WML output is on, the input and the expected output.
struct Case {
    const char* name;
    bool wml;
    std::string in;
    std::string want;
};

// Markup and quotes are escaped in both modes. In WML, $ becomes two &#36; entities and more
// punctuation is entity-encoded. A control byte in WML becomes # and the byte after it is dropped,
// so "a\x01zb" gives "a#b". Shifted runs pass through in HTML, yet '<' and '"' inside them are
// still escaped, while in WML the shifted run comes out as # marks.
TEST_F(EncodeTest, ValueEncode) {
    const Case cases[] = {
        {"markup", false, "Tom & Jerry <x>", "Tom &amp; Jerry &lt;x&gt;"},
        {"double quote", false, "say \"hi\"", "say &quot;hi&quot;"},
        {"script tag", false, "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"attribute break", false, "\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
        {"wml dollar doubled", true, "costs $5", "costs &#36;&#36;5"},
        {"wml specials", true, "'`{|}\x7f", "&apos;&#96;&#123;&#124;&#125;&#127;"},
        {"wml control marks and skips next", true, "a\x01zb", "a#b"},
        {"wml control at end", true, "ab\x01", "ab#"},
        {"html keeps control", false, "a\tb", "a\tb"},
        {"iso-2022 shifted copied", false, "a\x1b$B#!\x1b(Bc", "a\x1b$B#!\x1b(Bc"},
        {"iso-2022 shifted in wml", true, "a\x1b$Bxy\x1b(Bc", "a######(Bc"},
        {"shifted lt still escaped", false, "\x1b$B<script>", "\x1b$B&lt;script>"},
        {"shifted quote still escaped", false, "\x0e\"\x0f", "\x0e&quot;\x0f"},
        {"empty", false, "", ""},
    };
    for (const auto& c : cases) {
        g.gwml = c.wml;
        EXPECT_EQ(value_encode(c.in), c.want) << c.name;
    }
    // A null pointer yields an empty string.
    EXPECT_EQ(value_encode(static_cast<const char*>(nullptr)), "");
}

TEST_F(EncodeTest, HighBytes) {
    // iso unset: a byte of 128+ travels with the next one, unless that one is
    // plain punctuation that could open markup.
    EXPECT_EQ(value_encode("\xe4\xb8"), "\xe4\xb8");
    EXPECT_EQ(value_encode("\x82<script>"), "\x82&lt;script&gt;");
    EXPECT_EQ(value_encode("\x82\"x"), "\x82&quot;x");
    EXPECT_EQ(value_encode("abc\xff"), "abc\xff");
    // With the iso setting on, a high byte becomes a numeric entity: 0xe9 gives &#233;.
    // g_eight_bit then lets the byte through raw, while '<' is still escaped.
    ini_set(I_ISO, "true");
    EXPECT_EQ(value_encode("caf\xe9"), "caf&#233;");
    enc.g_eight_bit = true;
    EXPECT_EQ(value_encode("caf\xe9<"), "caf\xe9&lt;");
}

TEST_F(EncodeTest, ValueEncodeLimits) {
    // Input is cut at 4000 characters.
    EXPECT_EQ(value_encode(std::string(5000, 'a')).size(), 4000u);
    // Output stops once more than 4990 bytes are written.
    std::string out = value_encode(std::string(4000, '<'));
    // 4000 '<' would need 16000 bytes. Writing stops once the output passes 4990, and since one
    // &lt; is 4 bytes, it can end at most 4 bytes over that mark.
    EXPECT_GT(out.size(), 4990u);
    EXPECT_LE(out.size(), 4990u + 4);
    EXPECT_EQ(out.substr(0, 8), "&lt;&lt;");
}

// =, ?, / and non-ASCII bytes are copied, while &, +, %, the double quote, space, # and the
// apostrophe are percent-encoded.
TEST_F(EncodeTest, UrlEncode) {
    const Case cases[] = {
        {"keeps = and ?", false, "a=b?c/d", "a=b?c/d"},
        {"encodes & + %", false, "a&b+c%d", "a%26b%2Bc%25d"},
        {"quote space hash apostrophe", false, "\" #'", "%22%20%23%27"},
        {"non-ascii copied", false, "\xc3\xa9", "\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_encode(c.in), c.want) << c.name;
    // Every byte may expand to three: the output grows instead of overflowing.
    EXPECT_EQ(url_encode(std::string(4000, '&')).size(), 12000u);
    // Input is first cut at 4000 characters, so 4100 plain letters give 4000.
    EXPECT_EQ(url_encode(std::string(4100, 'a')).size(), 4000u);
    // quote_encode escapes only the double quote and leaves < alone.
    EXPECT_EQ(quote_encode("a\"b<"), "a&quot;b<");
}

// In WML, text_encode3 drops a control byte together with the next byte and passes shifted text
// whole. v_font appends <br>, while text_encode4 turns CRLF into <br> without that mark. v_asis
// makes text_encode3 and text_encode copy markup unchanged, but text_encode4 still escapes it.
TEST_F(EncodeTest, TextEncodeVariants) {
    EXPECT_EQ(text_encode3("a<b>&\"c"), "a&lt;b&gt;&amp;&quot;c");
    g.gwml = true;
    EXPECT_EQ(text_encode3("a\x01xb"), "ab");  // dropped with the next byte
    EXPECT_EQ(text_encode3("\x1b$Bxy\x1b(B"), "\x1b$Bxy\x1b(B");
    g.gwml = false;
    enc.v_font = true;
    EXPECT_EQ(text_encode3("hi"), "hi<br>");
    EXPECT_EQ(text_encode4("a\r\nb<"), "a<br>b&lt;");  // no v_font mark
    enc.v_font = false;
    enc.v_asis = true;
    EXPECT_EQ(text_encode3("<b>"), "<b>");
    EXPECT_EQ(text_encode("<b>"), "<b>");
    EXPECT_EQ(text_encode4("<b>"), "&lt;b&gt;");
    enc.v_asis = false;

    // The second argument limits how many input characters are encoded: 8 covers "<a> \"&' " and
    // leaves out "tail". The apostrophe becomes &#39; in HTML and &apos; in WML.
    EXPECT_EQ(text_encode2("<a> \"&' tail", 8), "&lt;a&gt; &quot;&amp;&#39; ");
    g.gwml = true;
    EXPECT_EQ(text_encode2("'", 5), "&apos;");
    // 12000 characters with a limit of 20000 still come out as 11000, so the output is capped at
    // 11000.
    EXPECT_EQ(text_encode2(std::string(12000, 'x'), 20000).size(), 11000u);
}

// At width 10, "aaaa bbbb " fills exactly 10 columns and the break goes after that space.
// "a&amp;b&amp;c&amp;d x" shows as "a&b&c&d x", 9 columns, so it is not broken.
TEST_F(EncodeTest, WrapEncode) {
    ini_set(I_READ_WRAP, "10");
    EXPECT_EQ(wrap_encode("short"), "short");
    EXPECT_EQ(wrap_encode("aaaa bbbb cccc dddd"), "aaaa bbbb \ncccc dddd");
    // Entities count as one column.
    EXPECT_EQ(wrap_encode("a&amp;b&amp;c&amp;d x"), "a&amp;b&amp;c&amp;d x");
    // ISO-2022 text is never broken.
    std::string jis = "\x1b$B" + std::string(30, 'x');
    EXPECT_EQ(wrap_encode(jis), jis);
    enc.v_font = true;
    // v_font changes the break mark from a newline to <br>.
    EXPECT_EQ(wrap_encode("aaaa bbbb cccc dddd"), "aaaa bbbb <br>cccc dddd");
    enc.v_font = false;

    ini_set(I_READ_WRAP, "1");  // paragraph mode
    // In paragraph mode, text ending in a full stop gets <p> appended and other text is unchanged.
    // A word with no spaces is never split: -1 leaves all 3000 characters, while the default width
    // cuts the output at 2000.
    EXPECT_EQ(wrap_encode("End."), "End.<p>");
    EXPECT_EQ(wrap_encode("middle"), "middle");
    ini_set(I_READ_WRAP, "-1");
    EXPECT_EQ(wrap_encode(std::string(3000, 'a')).size(), 3000u);
    ini_set(I_READ_WRAP, "");  // default 85
    EXPECT_EQ(wrap_encode(std::string(3000, 'a')), std::string(2000, 'a'));
}

// With no target and no inline options, the tag reads "<a  href" with two spaces. Links end before
// a trailing full stop and before &lt;, &gt; or &quot;. javascript: is not linked, addresses get
// mailto, a lone @ stays as it is, and existing anchors are left alone.
TEST_F(EncodeTest, RefEncodeLinks) {
    ini_set(I_URL_NEWPAGE, "false");
    ini_set(I_NO_CMD_URL, "true");
    const Case cases[] = {
        {"trailing dot stays out", false, "see http://a.b/c.", "see <a  href=\"http://a.b/c\">http://a.b/c</a>."},
        {"stops at escaped bracket", false, "&lt;https://x.y&gt;",
         "&lt;<a  href=\"https://x.y\">https://x.y</a>&gt;"},
        {"stops at escaped quote", false, "http://q&quot;onclick", "<a  href=\"http://q\">http://q</a>&quot;onclick"},
        {"javascript is no link", false, "javascript:alert(1)", "javascript:alert(1)"},
        {"mail address", false, "mail bob@example.org now",
         "mail <a href=\"mailto:bob@example.org\">bob@example.org</a> now"},
        {"mail in brackets", false, "&lt;bob@x.org&gt;", "&lt;<a href=\"mailto:bob@x.org\">bob@x.org</a>&gt;"},
        {"lone at", false, "a @ b and trail@", "a @ b and trail@"},
        {"existing anchor kept", false, "<a href=\"mailto:c@d.e\">c@d.e</a>", "<a href=\"mailto:c@d.e\">c@d.e</a>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ref_encode(c.in), c.want) << c.name;

    // With I_NO_CMD_URL cleared, web links go through the script's cmd=url page with the address
    // appended. Newpage adds the target, and the inline options are placed in the tag.
    ini_set(I_NO_CMD_URL, "");
    ini_set(I_URL_NEWPAGE, "true");
    ini_set(I_INLINE_OPTIONS, "class=x");
    EXPECT_EQ(ref_encode("ftp://h/f"),
              "<a target=\"newpage\" class=x href=\"/cgi/qp?cmd=url&url=ftp://h/f\">ftp://h/f</a>");
    // An address inside a web link is not linked a second time.
    std::string both = ref_encode("http://u@h/p");
    EXPECT_EQ(both.find("mailto"), std::string::npos);

    // With refto set, an address links to that prefix with the address appended, instead of to
    // mailto.
    enc.refto = "/cgi/qp?cmd=send&amp;utoken=T&amp;to=";
    EXPECT_EQ(ref_encode("x@y.z"), "<a href=\"/cgi/qp?cmd=send&amp;utoken=T&amp;to=x@y.z\">x@y.z</a>");
    // I_NO_REF_ENCODE turns all linking off.
    ini_set(I_NO_REF_ENCODE, "true");
    EXPECT_EQ(ref_encode("x@y.z http://a"), "x@y.z http://a");
}

// 400 links push the output past 4999 bytes, and the last link still closes whole, so the result
// is not cut short.
TEST_F(EncodeTest, RefEncodeGrowsPastItsCopy) {
    ini_set(I_NO_CMD_URL, "true");
    std::string many;
    for (int i = 0; i < 400; i++) many += "http://a.b ";
    std::string out = ref_encode(many);
    EXPECT_GT(out.size(), 4999u);
    EXPECT_EQ(out.substr(out.size() - 5), "</a> ");
}

// text_encode escapes first and links second: the quote is already &quot; when links are found, so
// the link ends before it, and the apostrophe becomes &#39;.
TEST_F(EncodeTest, TextEncodePipeline) {
    ini_set(I_NO_CMD_URL, "true");
    ini_set(I_URL_NEWPAGE, "false");
    EXPECT_EQ(text_encode("<b> http://h/\"x"), "&lt;b&gt; <a  href=\"http://h/\">http://h/</a>&quot;x");
    EXPECT_EQ(text_encode("<script>alert('x')</script>"), "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;");
}

// tencode and tdecode round-trip every listed time up to 2147483647. Short strings, non-digits,
// over-long strings, or one digit changed in a valid code make tdecode return 0.
TEST_F(EncodeTest, TimeCode) {
    for (long t : {0L, 1L, 7L, 12345L, 1700000000L, 2147483647L}) EXPECT_EQ(tdecode(tencode(t)), t) << t;
    EXPECT_EQ(tencode(5), "1100");  // 10: sum 1 -> check digits 1 and 0
    std::string bad = tencode(1700000000L);
    // Raises digit 3 by one, wrapping 9 to 0, so the code no longer checks.
    bad[3] = bad[3] == '9' ? '0' : bad[3] + 1;
    EXPECT_EQ(tdecode(bad), 0);
    for (const char* junk : {"", "1", "12", "1a0", "9100", "1234567890123456789012345"}) EXPECT_EQ(tdecode(junk), 0) << junk;
}

// i*37 mod 256 passes through every byte value, and 20000 such bytes go through each encoder in
// both modes. value_encode and text_encode3 must stay within 5000 and 5010 bytes; the other calls
// need only return.
TEST_F(EncodeTest, HugeAndBinaryInputNeverOverflow) {
    std::string junk;
    for (int i = 0; i < 20000; i++) junk += static_cast<char>(i * 37 % 256);
    for (bool wml : {false, true}) {
        g.gwml = wml;
        enc.v_font = wml;
        EXPECT_LE(value_encode(junk).size(), 5000u);
        EXPECT_LE(text_encode3(junk).size(), 5010u);
        (void)text_encode(junk);
        (void)text_encode4(junk);
        (void)text_encode2(junk, junk.size());
        (void)ref_encode(junk);
        (void)wrap_encode(junk);
        (void)tdecode(junk);
    }
}

// The page behind links made from message text: it forwards only to web and
// file-transfer addresses, and never writes the address unescaped.
TEST_F(EncodeTest, UrlRedirect) {
    // Sends the log to /dev/null; qlog.etext collects the error text that refused cases are
    // checked against.
    qlog = LogState{};
    qlog.log_file = "/dev/null";
    // Sites the program may send a browser to without asking (others get a
    // "you are leaving" page: see the hostile-request tests).
    ini.values[I_REDIRECT_ALLOW] = "http://example.org https://example.org ftp://files.example http://x";
    struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"http://example.org/a?b=1", true},
        {"HTTPS://example.org/", true},
        {"ftp://files.example/x", true},
        {"javascript:alert(1)", false},
        {" javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"//evil.example/", false},
        {"http://", false},
        {"", false},
    };
    // Each case resets the form, the error text and g.contdone, so state from one case can't
    // change the next case's output.
    for (const auto& c : cases) {
        cgi_reset_for_tests();
        qlog.etext.clear();
        g.contdone = false;
        form_put("url", c.url);
        int rc = 0;
        std::string out = captured_page([&] { rc = r_url(); });
        EXPECT_EQ(rc, c.ok ? 1 : 0) << c.url;
        if (c.ok) {
            EXPECT_EQ(out.rfind("Content-type: text/html", 0), 0u) << out;
            EXPECT_NE(out.find("\n\n<html>"), std::string::npos) << out;
            EXPECT_NE(out.find(std::string("URL=") + value_encode(c.url)), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "") << c.url;
            EXPECT_NE(qlog.etext.find("Invalid address"), std::string::npos) << c.url;
        }
    }
    cgi_reset_for_tests();
    form_put("url", "http://x/\"><script>alert(1)</script>");
    std::string out = captured_page([] { r_url(); });
    EXPECT_EQ(out.find("<script>"), std::string::npos) << out;
    EXPECT_NE(out.find("URL=http://x/&quot;&gt;&lt;script&gt;"), std::string::npos) << out;
    // Clears the allow list so that later tests see no such setting.
    ini.values[I_REDIRECT_ALLOW].reset();
}

}  // namespace
