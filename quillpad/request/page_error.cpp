// Errors as the page shows them.
#include "quillpad/request/page_error.h"

#include <string>
#include <string_view>

#include "lib/path_hide.h"
#include "quillpad/config/log.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"

namespace {

// Error texts carry request data (the client's Content-Type, REMOTE_ADDR, form
// values): on the page they are HTML text. Only the line break that some
// messages put in on purpose (g.gbr) is given back as markup; the log keeps
// the text as it is. Server paths in the text show as their file name only.
std::string page_text(const char* raw) {
    const std::string hidden = hide_server_paths(raw);
    const char* text = hidden.c_str();
    if (g.gbr.empty()) return value_encode(text);
    // Each piece between the breaks is encoded on its own: the WML encoder
    // swallows the character after a control character (a message's "\n"),
    // which must not eat the break that follows.
    std::string_view rest(text);
    std::string out;
    for (size_t at = rest.find(g.gbr); at != std::string_view::npos; at = rest.find(g.gbr)) {
        out += value_encode(rest.substr(0, at)) + g.gbr;
        rest.remove_prefix(at + g.gbr.size());
    }
    return out + value_encode(rest);
}

void page_error(const char* text) {
    do_content();
    const std::string shown = page_text(text);
    if (g.gwml) {
        gprintf("<?xml version=\"1.0\"?>\n"
                "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
                "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n");
        gprintf("<wml><p>Error: %s </p></wml>\n", shown.c_str());
    } else {
        gprintf("%s Error: %s %s", g.gbr.c_str(), shown.c_str(), g.gbr.c_str());
    }
}

}  // namespace

std::string f_error_page_text() { return page_text(qlog.etext.c_str()); }

void page_error_install() { qlog.show_error = page_error; }
