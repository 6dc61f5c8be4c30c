// The end-of-request error step: show the recorded error, or hand the request
// to the command named by the field `error_do`.
#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

void f_error_set() {
    if (!qlog.etext.empty()) var_set("error", f_error_page_text());
}

int f_error_do() {
    if (qlog.etext.empty()) return 0;
    var_set("error", f_error_page_text());
    if (qlog.page_shown) return 0;
    if (!qlog.error_do_used) {
        const char* next = nform_find("error_do");
        if (next) {
            qlog.error_do_used = true;
            query_put("cmd", next);
            qlog.etext.clear();
            return 1;
        }
    }
    if (g.xisframes && *form_find("newframe")) {
        // The next page gets the text as a request value: plain text, its
        // line breaks as blanks (markup from a request is never shown).
        std::string text = qlog.etext.substr(0, 511);
        if (!g.gbr.empty())
            for (size_t at = text.find(g.gbr); at != std::string::npos; at = text.find(g.gbr, at + 1))
                text.replace(at, g.gbr.size(), " ");
        std::string err = value_encode(url_encode(text));
        std::string docmd = "cmd=show&amp;page=error&amp;utoken=" + url_encode(g.rutoken) +
                            "&amp;set_error=" + err + "&amp;";
        var_set("docmd", docmd.c_str());
        // The frame page loads the error into its frame; the command that
        // failed must not run a second time, so no further dispatch is asked.
        tpl_show("frame");
        return 0;
    }
    tpl_show("error");
    return 0;
}
