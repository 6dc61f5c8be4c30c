// The check page: the stored text with each unknown word as a link to its
// suggestion page.
#include <cstdlib>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/spell/spell.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// The encoder reads at most 4000 bytes and stops writing near 5000, and one
// byte can become ten ("$" in WML): long text goes through it in pieces.
constexpr size_t kEncodePiece = 400;

int wrap_width() {
    const char* v = wm_ini_get(I_SEND_WRAP);
    int w = atoi(v);
    return (*v == '\0' || w == 0) ? 75 : w;
}

// Writes page text while counting columns, so that a long line is broken at
// the first blank past the width. Breaks fall only on blanks of the text,
// never inside a word or its link.
struct MarkedText {
    std::string out;
    std::string pending;  // raw bytes not encoded yet
    int col = 0;
    int width = wrap_width();
    bool wml = g.gwml;

    void flush() {
        out += value_encode(pending);
        pending.clear();
    }
    void line_break() {
        flush();
        out += wml ? "<br/>\n" : "\n";
        col = 0;
    }
    void text(std::string_view raw) {
        for (char c : raw) {
            if (c == '\r') continue;
            if (c == '\n') {
                line_break();
                continue;
            }
            if ((c == ' ' || c == '\t') && width > 0 && col > width) {
                line_break();
                continue;
            }
            // WML takes no control characters; a tab is a blank there.
            pending += (wml && c == '\t') ? ' ' : c;
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) col++;  // UTF-8 continuation bytes take no column
            if (pending.size() >= kEncodePiece) flush();
        }
    }
    void link(std::string_view href, std::string_view word) {
        flush();
        out += "<a href=\"" + std::string(href) + "\">" + value_encode(word) + "</a>";
        col += static_cast<int>(word.size());
    }
};

// Every word the scanner finds in the entry is in the lists: a stored
// word, or a replacement of several words.
bool known_now(std::string_view entry) {
    size_t pos = 0;
    while (auto w = spell_next_word(entry, pos))
        if (!spell_find(w->word)) return false;
    return true;
}

}  // namespace

bool spell_markup(const SpellCheck& c, std::string& out, int& nwrong) {
    nwrong = 0;
    const std::string base = value_encode(g.path_script) + "?cmd=spell_fix&amp;utoken=" +
                             value_encode(url_encode(page_token())) + "&amp;wordi=";
    const std::string tail = "&amp;fld=" + std::to_string(xu.xfolder);
    MarkedText m;
    size_t done = 0;  // bytes of the text written so far
    for (size_t i = 0; i < c.words.size(); i++) {
        const SpellWord& w = c.words[i];
        // A stored entry that no longer matches the text, or overlaps the
        // one before, is shown as plain text; so is one that the lists know
        // by now (replaced by right words, or added to the user's list).
        if (!spell_word_in_place(c, i) || static_cast<size_t>(w.at) < done) continue;
        if (known_now(w.word)) continue;
        m.text(std::string_view(c.text).substr(done, w.at - done));
        m.link(base + std::to_string(i) + tail, w.word);
        done = w.at + w.word.size();
        nwrong++;
        if (m.out.size() > SPELL_PAGE_MAX) break;
    }
    m.text(std::string_view(c.text).substr(done));
    m.flush();
    if (m.out.size() > SPELL_PAGE_MAX) {
        f_error("%s", lang_get("Too many spelling errors spell check"));
        return false;
    }
    out = std::move(m.out);
    return true;
}

int r_spell_show() {
    if (!spell_load()) return 0;
    if (!scheck.loaded && !read_spell()) return 0;
    int nwrong = 0;
    std::string list;
    if (!spell_markup(scheck, list, nwrong)) return 0;
    var_set("spell_list", list);
    var_set("nwrong", std::to_string(nwrong));
    spell_page_shown();
    return tpl_show("sp_show");
}

std::string spell_encode_text(std::string_view raw) {
    MarkedText m;
    m.width = 0;
    m.text(raw);
    m.flush();
    return std::move(m.out);
}
