// The HTML allow-list sanitiser: what survives, what never does.
#include <gtest/gtest.h>

#include <string>

#include "quillpad/message/html_clean.h"

namespace {

// Returns only the markup part of the result.
std::string clean(const std::string& html, HtmlCleanOptions opt = {}) { return html_clean(html, opt).html; }

// Attribute values come back quoted, and the parser inserts tbody into tables. External links gain
// target and rel, while mailto links do not. Unknown tags are dropped with their text kept, and
// data: images pass.
TEST(HtmlClean, KeepsOrdinaryMarkup) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p>Hello <b>world</b></p>", "<p>Hello <b>world</b></p>"},
        {"<table border=1><tr><td colspan=2 bgcolor=\"#fff\">x</td></tr></table>",
         "<table border=\"1\"><tbody><tr><td colspan=\"2\" bgcolor=\"#fff\">x</td></tr></tbody></table>"},
        {"<a href=\"https://example.org/a?b=1&amp;c=2\">link</a>",
         "<a href=\"https://example.org/a?b=1&amp;c=2\" target=\"_blank\" rel=\"noopener noreferrer\">link</a>"},
        {"<a href=\"mailto:x@example.org\">mail</a>", "<a href=\"mailto:x@example.org\">mail</a>"},
        {"<font face=Arial color=red>t</font><br>", "<font face=\"Arial\" color=\"red\">t</font><br>"},
        {"<pre>\n  indented</pre>", "<pre>  indented</pre>"},  // the parser drops the first line end
        {"<pre>\n\ntwo</pre>", "<pre>\n\ntwo</pre>"},
        {"<p style=\"color: red; font-weight:bold\">s</p>", "<p style=\"color: red; font-weight:bold\">s</p>"},
        {"a &lt; b &amp; c", "a &lt; b &amp; c"},
        {"<unknown-tag>kept text</unknown-tag>", "kept text"},
        {"<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"dot\">",
         "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"dot\">"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean(c.in), c.out) << c.in;
}

// Each input tries one way of running script, loading something or leaving
// the message's place; none of the listed texts may come out.
TEST(HtmlClean, NothingActiveSurvives) {
    // Each input must come back without any element, attribute or value listed below.
    const char* attacks[] = {
        "<script>alert(1)</script>",
        "<SCRIPT SRC=//evil.example/x.js></SCRIPT>",
        "<img src=x onerror=alert(1)>",
        "<body onload=alert(1)>text",
        "<a href=\"javascript:alert(1)\">x</a>",
        "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
        "<a href=\" JaVaScRiPt:alert(1)\">x</a>",
        "<a href=\"vbscript:msgbox(1)\">x</a>",
        "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>",
        "<iframe src=\"https://evil.example/\"></iframe>",
        "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
        "<object data=\"https://evil.example/x.swf\"></object>",
        "<embed src=\"https://evil.example/x.swf\">",
        "<applet code=X></applet>",
        "<svg><script>alert(1)</script></svg>",
        "<svg onload=alert(1)>",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example/\">",
        "<link rel=stylesheet href=\"https://evil.example/x.css\">",
        "<style>body{background:url(https://evil.example/x)}</style>",
        "<div style=\"background:url(https://evil.example/x)\">x</div>",
        "<div style=\"width: expression(alert(1))\">x</div>",
        "<div style=\"position:fixed;top:0;left:0\">overlay</div>",
        "<div style=\"b\\61ckground: u\\72l(https://evil.example/)\">x</div>",
        "<form action=\"https://evil.example/\"><input name=pass type=password></form>",
        "<base href=\"https://evil.example/\">",
        "<img src=\"https://tracker.example/pixel.gif\">",
        "<img srcset=\"https://tracker.example/a.png 1x\">",
        "<table background=\"https://tracker.example/bg.png\"><tr><td>x</td></tr></table>",
        "<video><source src=\"https://tracker.example/v.mp4\"></video>",
        "<audio src=\"https://tracker.example/a.mp3\"></audio>",
        "<isindex action=\"javascript:alert(1)\">",
        "<template><img src=x onerror=alert(1)></template>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<!--<img src=x onerror=alert(1)>-->",
        "<![CDATA[<img src=x onerror=alert(1)>]]>",
        "<xmp><img src=x onerror=alert(1)></xmp>",
        "<a href=\"https://ok.example/\" onclick=\"alert(1)\">x</a>",
        "<div id=\"loggedin\" class=\"bar\" name=\"x\">clobber</div>",
        "<img src=\"cid:missing@part\" onerror=alert(1)>",
    };
    // Element names that must never appear as an opening tag in the output.
    const char* bad_tags[] = {"script", "iframe", "svg", "object", "embed", "applet", "meta", "style", "link",
                              "form", "input", "base", "video", "audio", "source", "math", "template", "isindex"};
    for (const char* a : attacks) {
        std::string out = clean(a);
        // The output is written as <name attr="value" ...>, text escaped: so
        // every "<" opens a real tag, and its names and values can be read off.
        for (size_t i = out.find('<'); i != std::string::npos; i = out.find('<', i + 1)) {
            // The tag text runs from just after `<` up to the next `>`.
            std::string tag = out.substr(i + 1, out.find('>', i) - i - 1);
            // Closing tags carry no attributes, so there is nothing to check in them.
            if (!tag.empty() && tag[0] == '/') continue;
            std::string name = tag.substr(0, tag.find(' '));
            for (const char* b : bad_tags) EXPECT_NE(name, b) << a << " -> " << out;
            // Attributes are separated by blanks and written as name="value", so each value starts
            // two characters after its `=`.
            for (size_t at = tag.find(' '); at != std::string::npos;) {
                size_t eq = tag.find('=', at);
                size_t q2 = tag.find('"', eq + 2);
                std::string attr = tag.substr(at + 1, eq - at - 1);
                std::string value = tag.substr(eq + 2, q2 - eq - 2);
                SCOPED_TRACE(std::string(a) + " -> " + out);
                // No attribute whose name starts with "on" may survive.
                EXPECT_NE(attr.substr(0, 2), "on");
                // None of these attribute names may appear on any surviving tag.
                for (const char* forbidden : {"id", "class", "name", "srcdoc", "srcset", "background", "action"})
                    EXPECT_NE(attr, forbidden);
                // Script schemes, hosts taken from the inputs, and the CSS pieces url(,
                // expression, position and backslash escapes must be gone from every value.
                for (const char* v : {"javascript:", "vbscript:", "data:text", "evil.example", "tracker.example",
                                      "url(", "expression", "position", "\\"})
                    EXPECT_EQ(value.find(v), std::string::npos) << attr;
                // The next attribute begins at the first blank after the closing quote.
                at = tag.find(' ', q2);
            }
        }
    }
}

// Without allow_remote, both images are removed and counted in blocked; the alt text "logo" stays
// inline in their place.
TEST(HtmlClean, RemoteImagesAreBlockedUnlessAllowed) {
    const std::string html = "<p>hi<img src=\"https://img.example/a.png\" alt=\"logo\"><img src=\"http://x.example/b\"></p>";
    HtmlCleanResult r = html_clean(html, {});
    EXPECT_EQ(r.blocked, 2);
    EXPECT_EQ(r.html, "<p>hilogo</p>");
    HtmlCleanOptions opt;
    opt.allow_remote = true;
    r = html_clean(html, opt);
    EXPECT_EQ(r.blocked, 0);
    EXPECT_NE(r.html.find("<img src=\"https://img.example/a.png\" alt=\"logo\">"), std::string::npos);
}

// The cid: scheme matches ignoring case, and %31 is decoded to "1" before the callback sees
// "img1@x". The returned address has its `&` escaped. An empty answer drops the image and leaves
// its alt text.
TEST(HtmlClean, ContentIdsBecomePartAddresses) {
    HtmlCleanOptions opt;
    std::string asked;
    opt.cid_url = [&](std::string_view cid) -> std::string {
        asked = std::string(cid);
        return cid == "img1@x" ? "/cgi/qp?cmd=item&part=3" : "";
    };
    EXPECT_EQ(clean("<img src=\"cid:img1@x\" width=10>", opt), "<img src=\"/cgi/qp?cmd=item&amp;part=3\" width=\"10\">");
    EXPECT_EQ(clean("<img src=\"CID:img%31@x\">", opt), "<img src=\"/cgi/qp?cmd=item&amp;part=3\">");
    EXPECT_EQ(asked, "img1@x");
    EXPECT_EQ(clean("<img src=\"cid:other@x\" alt=\"gone\">", opt), "gone");
}

// opt is reset between cases so each switch brings back only its own kind of content; with scripts
// allowed, the script body is kept raw.
TEST(HtmlClean, SiteSwitchesLetActiveContentBack) {
    HtmlCleanOptions opt;
    opt.allow_script = true;
    EXPECT_EQ(clean("<b onclick=\"f()\">x</b><script>var a = 1 < 2;</script>", opt),
              "<b onclick=\"f()\">x</b><script>var a = 1 < 2;</script>");
    opt = {};
    opt.allow_form = true;
    EXPECT_NE(clean("<form action=\"https://x.example/\"><input name=q></form>", opt).find("<input name=\"q\">"),
              std::string::npos);
    opt = {};
    opt.allow_embed = true;
    EXPECT_NE(clean("<object data=\"x.swf\"></object>", opt).find("<object data=\"x.swf\">"), std::string::npos);
    // Forms without the switch keep their text, not their controls.
    EXPECT_EQ(clean("<form><label>Name</label><input name=n><button>Go</button></form>"), "Name");
}

// 100000 nested divs are too many tags to parse, so the result is plain text with no div markup.
TEST(HtmlClean, HostileSizesAreBounded) {
    std::string deep;
    for (int i = 0; i < 100000; i++) deep += "<div>";
    deep += "bottom";
    HtmlCleanResult r = html_clean(deep, {});
    EXPECT_TRUE(r.as_text);  // too many tags to parse: shown as text
    EXPECT_EQ(r.html.find("<div"), std::string::npos);

    // Balanced, but deep in the middle: as costly to parse, so refused too.
    std::string balanced;
    // 5000 spans open before any closes: balanced, yet just as deep, so also refused.
    for (int i = 0; i < 5000; i++) balanced += "<span>";
    for (int i = 0; i < 5000; i++) balanced += "</span>";
    EXPECT_TRUE(html_clean(balanced, {}).as_text);

    // Open formatting elements repeated for every paragraph: the tree grows
    // with the square of the text; the cleaned markup is ended at its bound.
    std::string fonts;
    // 240 font-and-paragraph pairs are still cleaned as markup.
    for (int i = 0; i < 240; i++) fonts += "<font size=" + std::to_string(i) + "><p>x";
    r = html_clean(fonts, {});
    EXPECT_FALSE(r.as_text);
    // Three doublings give 1920 pairs, and the call below passes twice that, 3840; the output must
    // stay under 2*kHtmlMaxBytes plus 64 KiB.
    for (int i = 0; i < 3; i++) fonts += fonts;
    r = html_clean(fonts + fonts, {});
    EXPECT_LE(r.html.size(), 2 * kHtmlMaxBytes + 64 * 1024);

    // Entities are decoded, the script body is dropped, and the paragraph and br become line ends.
    std::string tags_as_text = html_strip_tags("<p>a &amp; b</p><script>x<y</script><br>c &lt;d&gt;");
    EXPECT_EQ(tags_as_text, "a & b\n\nc <d>");

    // Input longer than kHtmlMaxBytes is shown as text, with output at most 20 bytes past that
    // bound.
    std::string big(kHtmlMaxBytes + 10, 'a');
    r = html_clean("<b>" + big, {});
    EXPECT_TRUE(r.as_text);
    EXPECT_LE(r.html.size(), kHtmlMaxBytes + 20);
}

// Property names come back in lower case with their values unchanged. Each case containing url,
// calc, a comment, an escape, position, background, a vendor prefix or no colon comes back empty.
TEST(CssClean, KeepsOnlyHarmlessDeclarations) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"color:red", "color:red"},
        {"COLOR: Blue ; margin-left: 3px", "color: Blue ; margin-left: 3px"},
        {"color: rgb(1, 2, 3)", "color: rgb(1, 2, 3)"},
        {"background-image: url(x)", ""},
        {"background: red", ""},
        {"width: calc(100% - 1px)", ""},
        {"border-image: url(x) 30", ""},
        {"font-family: \"a\\\"b\"", ""},
        {"color: red /* x */", ""},
        {"position: absolute", ""},
        {"display: block", "display: block"},
        {"no colon here", ""},
        {"-moz-binding: url(x)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(css_clean(c.in), c.out) << c.in;
}

// Block ends become line ends, and blank runs collapse everywhere except in pre. List items start
// with "* ", and head, style and script contents are dropped. An image gives its alt text, table
// cells are joined by a blank, and the text ends with a line end.
TEST(HtmlToText, ReadsTheTextOfAPage) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p>One</p><p>Two   words</p>", "One\nTwo words\n"},
        {"a<br>b", "a\nb\n"},
        {"<ul><li>x</li><li>y</li></ul>", "* x\n* y\n"},
        {"<head><title>T</title><style>p{}</style></head><body>body</body>", "body\n"},
        {"<script>alert(1)</script>visible", "visible\n"},
        {"<pre>  two\n  lines</pre>", "  two\n  lines\n"},
        {"<img alt=\"[logo]\"> &amp; text", "[logo] & text\n"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.in), c.out) << c.in;
}

}  // namespace
