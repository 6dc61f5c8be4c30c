// The HTML allow-list sanitiser and the HTML-to-text reader, on gumbo.
#include "quillpad/message/html_clean.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// What the walk does with each tag: drop loses the element and all it holds, unwrap writes the
// children without the tag, keep writes both; script, embed and form act as keep only when their
// option allows, otherwise as drop.
enum class Act : unsigned char { drop, unwrap, keep, script, embed, form };

// One entry per gumbo tag, indexed by its GumboTag value; a tag not named below, such as iframe or
// style, is dropped.
constexpr std::array<Act, GUMBO_TAG_LAST + 1> make_acts() {
    std::array<Act, GUMBO_TAG_LAST + 1> a{};
    for (auto& v : a) v = Act::drop;
    for (GumboTag t : {GUMBO_TAG_A, GUMBO_TAG_ABBR, GUMBO_TAG_ACRONYM, GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,
                       GUMBO_TAG_ASIDE, GUMBO_TAG_B, GUMBO_TAG_BDI, GUMBO_TAG_BDO, GUMBO_TAG_BIG,
                       GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BR, GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER, GUMBO_TAG_CITE,
                       GUMBO_TAG_CODE, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_DATA, GUMBO_TAG_DD,
                       GUMBO_TAG_DEL, GUMBO_TAG_DETAILS, GUMBO_TAG_DFN, GUMBO_TAG_DIR, GUMBO_TAG_DIV,
                       GUMBO_TAG_DL, GUMBO_TAG_DT, GUMBO_TAG_EM, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
                       GUMBO_TAG_FONT, GUMBO_TAG_FOOTER, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4,
                       GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_HR, GUMBO_TAG_I,
                       GUMBO_TAG_IMG, GUMBO_TAG_INS, GUMBO_TAG_KBD, GUMBO_TAG_LI, GUMBO_TAG_MAIN, GUMBO_TAG_MARK,
                       GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PRE, GUMBO_TAG_Q, GUMBO_TAG_RB,
                       GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC, GUMBO_TAG_RUBY, GUMBO_TAG_S, GUMBO_TAG_SAMP,
                       GUMBO_TAG_SECTION, GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG,
                       GUMBO_TAG_SUB, GUMBO_TAG_SUMMARY, GUMBO_TAG_SUP, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY,
                       GUMBO_TAG_TD, GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TIME, GUMBO_TAG_TR,
                       GUMBO_TAG_TT, GUMBO_TAG_U, GUMBO_TAG_UL, GUMBO_TAG_VAR, GUMBO_TAG_WBR})
        a[t] = Act::keep;
    // Containers whose children are shown without them.
    for (GumboTag t : {GUMBO_TAG_HTML, GUMBO_TAG_BODY, GUMBO_TAG_MENU, GUMBO_TAG_MARQUEE, GUMBO_TAG_BLINK,
                       GUMBO_TAG_NOBR, GUMBO_TAG_SPACER, GUMBO_TAG_MULTICOL, GUMBO_TAG_BASEFONT, GUMBO_TAG_XMP,
                       GUMBO_TAG_PLAINTEXT, GUMBO_TAG_LISTING, GUMBO_TAG_NEXTID, GUMBO_TAG_UNKNOWN})
        a[t] = Act::unwrap;
    // Scripts and their noscript fallback need allow_script.
    for (GumboTag t : {GUMBO_TAG_SCRIPT, GUMBO_TAG_NOSCRIPT}) a[t] = Act::script;
    for (GumboTag t : {GUMBO_TAG_APPLET, GUMBO_TAG_OBJECT, GUMBO_TAG_EMBED, GUMBO_TAG_PARAM}) a[t] = Act::embed;
    // Form controls need allow_form; without it open unwraps form, fieldset, legend and label so
    // their text stays, and drops the controls.
    for (GumboTag t : {GUMBO_TAG_FORM, GUMBO_TAG_INPUT, GUMBO_TAG_BUTTON, GUMBO_TAG_SELECT, GUMBO_TAG_OPTION,
                       GUMBO_TAG_OPTGROUP, GUMBO_TAG_TEXTAREA, GUMBO_TAG_LABEL, GUMBO_TAG_FIELDSET,
                       GUMBO_TAG_LEGEND, GUMBO_TAG_DATALIST, GUMBO_TAG_OUTPUT})
        a[t] = Act::form;
    return a;
}
constexpr std::array<Act, GUMBO_TAG_LAST + 1> kActs = make_acts();

// Attributes that only describe presentation; everything else (event
// handlers, URLs other than href/src, id, name, class) is dropped.
constexpr const char* kPlainAttrs[] = {
    "abbr",        "align",       "alt",     "bgcolor", "border", "cellpadding", "cellspacing", "clear",
    "color",       "colspan",     "datetime", "dir",    "face",   "frame",       "height",      "hspace",
    "lang",        "noshade",     "nowrap",  "open",    "reversed", "rowspan",   "rules",       "scope",
    "size",        "span",        "start",   "summary", "title",  "type",        "valign",      "value",
    "vspace",      "width"};

bool plain_attr(const char* name) {
    for (const char* a : kPlainAttrs)
        if (strcmp(a, name) == 0) return true;
    return false;
}

// Elements that take no end tag: open leaves close null for them.
bool is_void(GumboTag t) {
    return t == GUMBO_TAG_BR || t == GUMBO_TAG_HR || t == GUMBO_TAG_IMG || t == GUMBO_TAG_COL ||
           t == GUMBO_TAG_WBR || t == GUMBO_TAG_INPUT || t == GUMBO_TAG_PARAM || t == GUMBO_TAG_EMBED;
}

// Text content: the three markup characters become references and NUL bytes are left out.
void escape_text(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\0': break;
            default: out += c;
        }
    }
}

// Values are written inside double quotes, so both quote characters are escaped as well as the
// markup ones.
void escape_attr(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\0': break;
            default: out += c;
        }
    }
}

// ASCII letters only; other bytes, UTF-8 included, stay as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// An address as a browser reads it: surrounding blanks and controls gone,
// tabs and line ends inside removed.
std::string url_as_read(std::string_view v) {
    // E.g. " jav\tascript:x" reads as "javascript:x", which the scheme checks must see as the
    // browser would.
    std::string out;
    for (char c : v)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    size_t a = 0, b = out.size();
    while (a < b && static_cast<unsigned char>(out[a]) <= 0x20) a++;
    while (b > a && static_cast<unsigned char>(out[b - 1]) <= 0x20) b--;
    return out.substr(a, b - a);
}

// prefix must already be lower case; only s is folded.
bool starts_nc(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// E.g. "%41%2" gives "A%2": a "%" without two hexadecimal digits after it stays as written.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool remote_url(std::string_view u) { return starts_nc(u, "http:") || starts_nc(u, "https:"); }

// Only raster image data URLs pass; others, such as SVG data, do not.
bool inline_image_data(std::string_view u) {
    for (const char* t : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg", "data:image/webp"})
        if (starts_nc(u, t)) return true;
    return false;
}

const GumboAttribute* attr(const GumboElement& e, const char* name) {
    return gumbo_get_attribute(&e.attributes, name);
}

// Every open element of the walk, so that the walk needs no recursion
// however deep a hostile message nests its tags.
struct Frame {
    const GumboNode* node;
    unsigned next_child;
    const char* close;  // end tag to write when the element is done, or null
};

// Writes the allowed part of a gumbo tree into res_.html in one pass; max_depth, the deepest stack
// seen, tells release whether the tree may be freed.
class Cleaner {
  public:
    Cleaner(const HtmlCleanOptions& opt, HtmlCleanResult& res) : opt_(opt), res_(res) {}
    void run(const GumboNode* root);
    size_t max_depth = 0;

  private:
    // Writes the start tag (or nothing); returns what to do with the children.
    bool open(const GumboNode* n, const char*& close);
    // keep always, the three active kinds only when their option is set, drop and unwrap never
    // (unwrap is handled before this test).
    bool allowed(Act a) const {
        return a == Act::keep || (a == Act::script && opt_.allow_script) || (a == Act::embed && opt_.allow_embed) ||
               (a == Act::form && opt_.allow_form);
    }
    void img(const GumboElement& e, bool& keep);
    void href(const GumboElement& e);
    const HtmlCleanOptions& opt_;
    HtmlCleanResult& res_;
    std::string& out() { return res_.html; }
};

// Writes the href attribute of a kept anchor, or nothing. A cid: address goes through the cid_url
// callback with its percent-decoded content id; without a callback or with an empty answer the
// anchor has no href.
void Cleaner::href(const GumboElement& e) {
    const GumboAttribute* a = attr(e, "href");
    if (!a) return;
    std::string u = url_as_read(a->value);
    if (starts_nc(u, "cid:")) {
        std::string url = opt_.cid_url ? opt_.cid_url(percent_decode(std::string_view(u).substr(4))) : "";
        if (url.empty()) return;
        out() += " href=\"";
        escape_attr(out(), url);
        out() += '"';
        return;
    }
    // Any other scheme, relative addresses included, leaves the anchor without href; javascript:
    // passes only with allow_script.
    bool web = remote_url(u);
    if (!(web || starts_nc(u, "mailto:") || (opt_.allow_script && starts_nc(u, "javascript:")))) return;
    out() += " href=\"";
    escape_attr(out(), u);
    out() += '"';
    // Web links open in a new window that gets no handle on this page and sends no Referer header.
    if (web) out() += " target=\"_blank\" rel=\"noopener noreferrer\"";
}

// Chooses the src of an image: a cid: part through cid_url, an inline raster data URL as written,
// a remote address only with allow_remote (otherwise counted in res_.blocked); any other address
// gives no src.
void Cleaner::img(const GumboElement& e, bool& keep) {
    const GumboAttribute* a = attr(e, "src");
    std::string u = a ? url_as_read(a->value) : std::string();
    std::string src;
    if (starts_nc(u, "cid:")) {
        if (opt_.cid_url) src = opt_.cid_url(percent_decode(std::string_view(u).substr(4)));
    } else if (inline_image_data(u)) {
        src = u;
    } else if (remote_url(u)) {
        if (opt_.allow_remote)
            src = u;
        else
            res_.blocked++;
    }
    // keep false makes open return false, so no start tag is written and the alt text escaped here
    // is all that shows.
    if (src.empty()) {
        // No image to show: its alternative text stands in its place.
        keep = false;
        if (const GumboAttribute* alt = attr(e, "alt")) escape_text(out(), alt->value);
        return;
    }
    // The tag is begun here; open adds the other attributes and the closing '>'.
    out() += "<img src=\"";
    escape_attr(out(), src);
    out() += '"';
}

// Returns true when the children are to be walked; close gets the end tag to write after them, and
// stays null for unwrapped and void elements.
bool Cleaner::open(const GumboNode* n, const char*& close) {
    close = nullptr;
    const GumboElement& e = n->v.element;
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return false;  // SVG, MathML: never shown
    // A tag value past the table counts as unknown and is unwrapped.
    Act act = kActs[e.tag <= GUMBO_TAG_LAST ? e.tag : GUMBO_TAG_UNKNOWN];
    // Unwrapped elements write nothing of their own, but their children are still walked.
    if (act == Act::unwrap || (act == Act::form && !opt_.allow_form && (e.tag == GUMBO_TAG_FORM ||
                                                                       e.tag == GUMBO_TAG_FIELDSET ||
                                                                       e.tag == GUMBO_TAG_LEGEND ||
                                                                       e.tag == GUMBO_TAG_LABEL)))
        return true;
    if (!allowed(act)) return false;
    const char* name = gumbo_normalized_tagname(e.tag);
    bool relaxed = act != Act::keep;  // active content the site allowed: attributes as written
    if (e.tag == GUMBO_TAG_IMG) {
        bool keep = true;
        img(e, keep);
        if (!keep) return false;
    } else {
        out() += '<';
        out() += name;
    }
    // Kept elements pass only presentation attributes, plus on* handlers under allow_script;
    // relaxed elements pass every attribute. Values are always escaped.
    for (unsigned i = 0; i < e.attributes.length; i++) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        const char* an = a->name;
        bool pass = relaxed || plain_attr(an) || (opt_.allow_script && strncmp(an, "on", 2) == 0);
        // A style attribute on a kept element is rebuilt by css_clean; when nothing survives, the
        // attribute is left out.
        if (!relaxed && strcmp(an, "style") == 0) {
            std::string css = css_clean(a->value);
            if (css.empty()) continue;
            out() += " style=\"";
            escape_attr(out(), css);
            out() += '"';
            continue;
        }
        if (!pass) continue;
        out() += ' ';
        out() += an;
        out() += "=\"";
        escape_attr(out(), a->value);
        out() += '"';
    }
    // href gets its own checks, since it is not in the plain list.
    if (e.tag == GUMBO_TAG_A && !relaxed) href(e);
    out() += '>';
    // A line end right after <pre> is dropped by the parser: write it twice.
    if ((e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_TEXTAREA) && e.children.length > 0) {
        const auto* first = static_cast<const GumboNode*>(e.children.data[0]);
        // Only when the parsed text itself starts with a line end: that one survived the parser,
        // and the extra one is what a browser drops when it reads the output.
        if (first->type == GUMBO_NODE_TEXT && first->v.text.text[0] == '\n') out() += '\n';
    }
    if (!is_void(e.tag)) close = name;
    return true;
}

// Depth-first walk with an explicit stack: each pass either writes one child of the top frame or,
// when its children are done, writes the frame's end tag and pops it.
void Cleaner::run(const GumboNode* root) {
    std::vector<Frame> stack;
    stack.push_back(Frame{root, 0, nullptr});
    while (!stack.empty()) {
        if (stack.size() > max_depth) max_depth = stack.size();
        // The parser can repeat open formatting elements for every paragraph:
        // a small text may grow a large tree, whose end is then not shown.
        if (out().size() > 2 * kHtmlMaxBytes) res_.cut = true;
        // A reference into the stack: it is valid only until the next push_back.
        Frame& f = stack.back();
        // Only elements, templates and the document have children; any other node counts as
        // finished.
        const GumboVector* kids = (f.node->type == GUMBO_NODE_ELEMENT || f.node->type == GUMBO_NODE_TEMPLATE)
                                      ? &f.node->v.element.children
                                      : (f.node->type == GUMBO_NODE_DOCUMENT ? &f.node->v.document.children : nullptr);
        if (!kids || f.next_child >= kids->length) {
            if (f.close) {
                out() += "</";
                out() += f.close;
                out() += '>';
            }
            stack.pop_back();
            continue;
        }
        // Once cut is set, every open frame is treated as finished, so each still gets its end tag
        // and the output stays balanced.
        if (res_.cut) f.next_child = kids->length;  // close what is open, add nothing
        if (f.next_child >= kids->length) continue;
        // next_child moves before the child is handled, so the frame resumes after it once the
        // child's own frame is popped.
        const auto* n = static_cast<const GumboNode*>(kids->data[f.next_child++]);
        switch (n->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                // Text inside an allowed script stays script text.
                if (f.node->type == GUMBO_NODE_ELEMENT && f.node->v.element.tag == GUMBO_TAG_SCRIPT)
                    out() += n->v.text.text;
                else
                    escape_text(out(), n->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const char* close = nullptr;
                // Templates are skipped outright when scripts are not allowed; otherwise they go
                // through open like elements.
                if (n->type == GUMBO_NODE_TEMPLATE && !opt_.allow_script) break;
                // Only children of an opened element are walked; a dropped element takes its whole
                // subtree with it.
                if (open(n, close)) stack.push_back(Frame{n, 0, close});
                break;
            }
            default:
                break;  // comments and the document type go
        }
    }
}

// Tags that a later tag closes by itself, and tags that never hold anything:
// neither makes a page deeper.
bool shallow_tag(std::string_view name) {
    static const char* const names[] = {"p",    "li",  "td",    "th",     "tr",    "dt",  "dd",  "option",
                                        "br",   "hr",  "img",   "meta",   "link",  "col", "wbr", "input",
                                        "area", "base", "param", "source", "track", "embed", "tbody", "thead",
                                        "tfoot", "colgroup", "optgroup", "rp", "rt", "keygen", "frame", "html",
                                        "head", "body"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Whether the parser can be given this text in one request. Its tree work
// grows with the square of the elements left open (each tag checks the open
// ones), so a text that would keep more than kHtmlMaxDepth elements open at
// once, or holds more than kHtmlMaxTags tags, is not parsed at all. The
// count is a cheap estimate that errs on the side of refusing.
bool parse_affordable(std::string_view s) {
    size_t tags = 0;
    long depth = 0, deepest = 0;
    // Each '<' followed by a letter or digit, after an optional '/', counts as a tag; "<!--",
    // "<!DOCTYPE" and "< " are passed over. E.g. "<b><i>x</i>" reaches depth 2 and ends at 1.
    for (size_t i = s.find('<'); i != std::string_view::npos && i + 1 < s.size(); i = s.find('<', i + 1)) {
        bool end = s[i + 1] == '/';
        size_t n0 = i + 1 + (end ? 1 : 0), n1 = n0;
        while (n1 < s.size() && isalnum(static_cast<unsigned char>(s[n1]))) n1++;
        if (n1 == n0) continue;
        // Tags are counted before the shallow test, so paragraphs and breaks still count toward
        // kHtmlMaxTags.
        if (++tags > kHtmlMaxTags) return false;
        std::string name = lower(s.substr(n0, n1 - n0));
        if (shallow_tag(name)) continue;
        size_t close = s.find('>', n1);
        // A start tag written as "<x/>" opens nothing.
        if (!end && close != std::string_view::npos && close > 0 && s[close - 1] == '/') continue;
        depth += end ? -1 : 1;
        // A stray end tag cannot bring the count below zero and so earn extra depth later.
        if (depth < 0) depth = 0;
        // deepest is updated inside the condition and then compared with the limit.
        if (depth > deepest && (deepest = depth) > static_cast<long>(kHtmlMaxDepth)) return false;
    }
    return true;
}

// The html element's body child, or the html element itself when it has none.
const GumboNode* find_body(const GumboNode* root) {
    const GumboVector& kids = root->v.element.children;
    for (unsigned i = 0; i < kids.length; i++) {
        const auto* n = static_cast<const GumboNode*>(kids.data[i]);
        if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) return n;
    }
    return root;
}

// Parses with the options every reader here uses: no error list is kept.
GumboOutput* parse(std::string_view html) {
    // max_errors 0 keeps gumbo from recording parse errors, which nothing here reads.
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    return gumbo_parse_with_options(&o, html.data(), html.size());
}

// Freeing a very deep tree recurses once per level: a hostile nesting would
// run out of stack, and the process ends with the request anyway.
void release(GumboOutput* out, size_t depth) {
    // gumbo_destroy_output frees the tree recursively, so a tree 2000 or more levels deep is left
    // unfreed.
    if (depth < 2000) gumbo_destroy_output(&kGumboDefaultOptions, out);
}

// Rejects a value holding any listed word (case-insensitive, anywhere in the text), any function
// other than rgb, rgba, hsl or hsla, or any control character. E.g. "rgb(0,0,0)" passes,
// "calc(1px)" fails, and "fixedsys" fails on "fixed".
bool css_value_safe(std::string_view v) {
    std::string low = lower(v);
    for (const char* bad : {"expression", "javascript", "url", "image", "@", "\\", "/*", "<", "behavior", "binding",
                            "var(", "attr(", "env(", "fixed", "sticky"})
        if (low.find(bad) != std::string::npos) return false;
    for (size_t i = 0; i < low.size(); i++) {
        char c = low[i];
        if (c == '(') {
            // The function name is the run of letters just before the '('; a '(' with no letters
            // before it gives an empty name and fails.
            size_t w = i;
            while (w > 0 && (isalpha(static_cast<unsigned char>(low[w - 1])))) w--;
            std::string fn = low.substr(w, i - w);
            if (fn != "rgb" && fn != "rgba" && fn != "hsl" && fn != "hsla") return false;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

// Exact names from the list, or any property that begins with margin, padding or border and does
// not contain "image".
bool css_property_allowed(std::string_view p) {
    static const char* const exact[] = {
        "color", "background-color", "font", "font-family", "font-size", "font-style", "font-weight",
        "font-variant", "text-align", "text-decoration", "text-indent", "text-transform", "letter-spacing",
        "word-spacing", "line-height", "vertical-align", "white-space", "width", "height", "max-width",
        "min-width", "max-height", "min-height", "display", "list-style-type", "border-collapse",
        "border-spacing", "table-layout", "direction", "word-wrap", "word-break", "overflow-wrap", "float",
        "clear", "text-overflow", "overflow", "caption-side", "empty-cells"};
    for (const char* e : exact)
        if (p == e) return true;
    for (const char* prefix : {"margin", "padding", "border"})
        if (p.substr(0, strlen(prefix)) == prefix && p.find("image") == std::string_view::npos) return true;
    return false;
}

}  // namespace

// Splits the declarations on every ';', keeps those whose property and value pass, and joins them
// with "; ". The property is lower-cased and trimmed; the value is kept as written. E.g. "COLOR:
// red; position:absolute; x" gives "color: red".
std::string css_clean(std::string_view style) {
    std::string out;
    size_t i = 0;
    while (i < style.size()) {
        size_t semi = style.find(';', i);
        std::string_view decl = style.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i);
        // i moves past the ';' before any check, so a skipped declaration cannot stall the loop.
        i = semi == std::string_view::npos ? style.size() : semi + 1;
        size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        std::string prop = lower(decl.substr(0, colon));
        size_t a = prop.find_first_not_of(" \t\r\n");
        size_t b = prop.find_last_not_of(" \t\r\n");
        if (a == std::string::npos) continue;
        prop = prop.substr(a, b - a + 1);
        std::string_view value = decl.substr(colon + 1);
        if (!css_property_allowed(prop) || !css_value_safe(value)) continue;
        if (!out.empty()) out += "; ";
        out += prop;
        out += ':';
        out += value;
    }
    return out;
}

// A text over kHtmlMaxBytes or too deep to parse is shown as escaped plain text inside <pre>, with
// as_text set; otherwise it is parsed and its cleaned body written.
HtmlCleanResult html_clean(std::string_view html, const HtmlCleanOptions& opt) {
    HtmlCleanResult res;
    if (html.size() > kHtmlMaxBytes || !parse_affordable(html)) {
        // Too much for one request: the text alone is shown instead.
        res.as_text = true;
        res.html = "<pre>";
        // Only the first kHtmlMaxBytes bytes are stripped and shown.
        escape_text(res.html, html_strip_tags(html.substr(0, kHtmlMaxBytes)));
        res.html += "</pre>";
        return res;
    }
    GumboOutput* g = parse(html);
    res.html.reserve(html.size());
    Cleaner c(opt, res);
    c.run(find_body(g->root));
    // The tree is released only after the walk, which reads its text in place; max_depth decides
    // whether it is freed.
    release(g, c.max_depth);
    return res;
}

// Removes tags without parsing: each '<' up to the next '>' is dropped, some leaving a line end,
// six common entities are decoded and other text is copied. A '<' with no '>' after it ends the
// output.
std::string html_strip_tags(std::string_view html) {
    std::string out;
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            size_t close = html.find('>', i);
            if (close == std::string_view::npos) break;
            // Only the first ten characters of the tag are looked at, lower-cased.
            std::string tag = lower(html.substr(i + 1, std::min<size_t>(close - i - 1, 10)));
            // Script and style texts are no text to read.
            for (const char* skip : {"script", "style"}) {
                // A tag starting with script or style skips to the '>' of its end tag, found
                // case-insensitively; without one the rest of the text goes. E.g.
                // "<style>p{}</style>x" gives "x".
                if (tag.compare(0, strlen(skip), skip) == 0) {
                    size_t end = lower(html.substr(close)).find(std::string("</") + skip);
                    close = end == std::string::npos ? html.size() - 1 : html.find('>', close + end);
                    if (close == std::string_view::npos) close = html.size() - 1;
                }
            }
            // A tag whose text begins with br, /p, /div, /tr or /li adds a line end; the test is
            // on the prefix, so "</pre>" adds one as well.
            if (tag.compare(0, 2, "br") == 0 || tag.compare(0, 2, "/p") == 0 || tag.compare(0, 4, "/div") == 0 ||
                tag.compare(0, 3, "/tr") == 0 || tag.compare(0, 3, "/li") == 0)
                out += '\n';
            i = close + 1;
            continue;
        }
        if (c == '&') {
            // Entities are matched exactly as written, case included; any other '&' is copied as
            // it stands.
            static const struct {
                const char* name;
                const char* text;
            } entities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "},
                            {"&#39;", "'"}};
            bool done = false;
            for (const auto& e : entities) {
                size_t n = strlen(e.name);
                if (html.compare(i, n, e.name) == 0) {
                    out += e.text;
                    i += n;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out += c;
        i++;
    }
    return out;
}

namespace {

bool is_block(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_TR: case GUMBO_TAG_TABLE: case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE: case GUMBO_TAG_HR: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DL:
        case GUMBO_TAG_DD: case GUMBO_TAG_DT: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
        case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_CENTER:
        case GUMBO_TAG_LI: case GUMBO_TAG_CAPTION: case GUMBO_TAG_FORM: case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE: case GUMBO_TAG_FIGURE:
            return true;
        default:
            return false;
    }
}

// Elements whose contents are not text to read; they and all they hold are left out.
bool silent(GumboTag t) {
    return t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_HEAD || t == GUMBO_TAG_TITLE ||
           t == GUMBO_TAG_NOSCRIPT || t == GUMBO_TAG_TEMPLATE || t == GUMBO_TAG_SELECT || t == GUMBO_TAG_OBJECT ||
           t == GUMBO_TAG_APPLET || t == GUMBO_TAG_IFRAME;
}

// Ends the current line: trailing blanks go, and a line end is added unless the output is empty or
// already ends with one, so blocks never stack empty lines.
void newline(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.back() != '\n') out += '\n';
}

}  // namespace

// Same limits as html_clean: a text too large or too deep is stripped of tags instead of parsed.
std::string html_to_text(std::string_view html) {
    if (html.size() > kHtmlMaxBytes || !parse_affordable(html)) return html_strip_tags(html.substr(0, kHtmlMaxBytes));
    GumboOutput* g = parse(html);
    std::string out;
    struct TFrame {
        const GumboNode* node;
        unsigned next;
        bool pre;
    };
    // Starts at the html element, so head is reached and skipped as silent.
    std::vector<TFrame> stack{{g->root, 0, false}};
    size_t depth = 0;
    while (!stack.empty()) {
        depth = std::max(depth, stack.size());
        TFrame& f = stack.back();
        const GumboVector& kids = f.node->v.element.children;
        if (f.next >= kids.length) {
            // Leaving a block ends its line, as entering it did.
            if (f.node->type == GUMBO_NODE_ELEMENT && is_block(f.node->v.element.tag)) newline(out);
            stack.pop_back();
            continue;
        }
        const auto* n = static_cast<const GumboNode*>(kids.data[f.next++]);
        bool pre = f.pre;
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            for (const char* p = n->v.text.text; *p; p++) {
                char c = *p;
                // Outside pre, each run of blanks and line ends becomes one space, and none at the
                // start of a line; inside pre every character is kept.
                if (!pre && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                    if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
                } else {
                    out += c;
                }
            }
        } else if (n->type == GUMBO_NODE_ELEMENT) {
            GumboTag t = n->v.element.tag;
            // Silent elements and SVG or MathML content are skipped with all their children.
            if (silent(t) || n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) continue;
            // A line break ends the current line; having no children, it starts no frame.
            if (t == GUMBO_TAG_BR) {
                newline(out);
                if (!out.empty() && out.back() != '\n') out += '\n';
                continue;
            }
            if (is_block(t)) newline(out);
            // List items start with "* " on a line of their own.
            if (t == GUMBO_TAG_LI) out += "* ";
            if (t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) {
                if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
            }
            // An image gives its alt text as written, or nothing.
            if (t == GUMBO_TAG_IMG) {
                if (const GumboAttribute* alt = attr(n->v.element, "alt")) out += alt->value;
                continue;
            }
            // pre is inherited, so text in an element nested in <pre> keeps its blanks too.
            stack.push_back(TFrame{n, 0, pre || t == GUMBO_TAG_PRE});
        }
    }
    release(g, depth);
    // Trailing blanks of lines and runs of empty lines go.
    std::string tidy;
    // E.g. "a\n\n\n\nb" becomes "a\n\nb\n": empty lines after the first of a run go, leading empty
    // lines go, and every kept line ends with a line end.
    int empties = 0;
    size_t i = 0;
    while (i < out.size()) {
        size_t e = out.find('\n', i);
        std::string_view line = std::string_view(out).substr(i, e == std::string::npos ? std::string::npos : e - i);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        if (line.empty()) {
            if (++empties <= 1 && !tidy.empty()) tidy += '\n';
        } else {
            empties = 0;
            tidy.append(line);
            tidy += '\n';
        }
        if (e == std::string::npos) break;
        i = e + 1;
    }
    return tidy;
}
