// HTML mail made safe to show inside the webmail's own page: the text is
// parsed as a browser would parse it (gumbo, an HTML5 parser) and only an
// allow-list of elements and attributes is written back. Nothing that can
// run, embed or submit survives, no address but http, https, mailto and
// cid (and inline raster images as data), and by default no remote load.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Largest HTML text that is parsed: a longer one, one with more tags than
// kHtmlMaxTags, or one that would keep more than kHtmlMaxDepth elements open
// at once (the parser's work grows with their square) is shown as text.
inline constexpr size_t kHtmlMaxBytes = 1 << 20;
inline constexpr size_t kHtmlMaxTags = 20000;
inline constexpr size_t kHtmlMaxDepth = 250;

struct HtmlCleanOptions {
    // The site's old switches, each letting one kind of active content back
    // in: scripts and event handlers; applets, objects and embeds; forms.
    bool allow_script = false;
    bool allow_embed = false;
    bool allow_form = false;
    // The reader asked to load this message's remote images.
    bool allow_remote = false;
    // The address of the part whose Content-ID is `cid` ("" when none);
    // called for "cid:" image sources and links.
    std::function<std::string(std::string_view cid)> cid_url;
};

struct HtmlCleanResult {
    std::string html;  // the cleaned markup, UTF-8
    int blocked = 0;   // remote loads left out (each counted once)
    bool as_text = false;  // too large or too many tags: rendered as text instead
    bool cut = false;      // the cleaned markup grew past its bound and was ended there
};

// `html` must be UTF-8.
HtmlCleanResult html_clean(std::string_view html, const HtmlCleanOptions& opt);

// The readable text of an HTML text: block elements and <br> end lines,
// list items start with "* ", scripts, styles and the head are left out.
std::string html_to_text(std::string_view html);

// The text of HTML without parsing it: tags, scripts and styles dropped,
// the common character references read; for texts too big to parse.
std::string html_strip_tags(std::string_view html);

// A style attribute reduced to declarations that cannot load or run
// anything nor move the text out of its place ("" when none is left).
std::string css_clean(std::string_view style);
