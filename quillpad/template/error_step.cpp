// The end-of-request error step: show the recorded error, or hand the request
// to the command named by the field `error_do`.
#include "quillpad/template/error_step.h"

#include <ctime>

#include "quillpad/config/error_words.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/page_error.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

void f_error_vars() {
    if (qlog.etext.empty()) return;
    var_set("error", f_error_page_text());
    const ErrorWords words = error_words(qlog.etext, g.gbr);
    if (!words.code.empty()) var_set("error_code", words.code);
    const char* plain = error_plain_text(words.kind);
    if (!plain) return;
    var_set_text("error_plain", lang_get(plain));
    const bool login_lost = words.kind == ErrorKind::wrong_login || words.kind == ErrorKind::session_ended;
    // Still signed in: the page leads back to the mail, not to a new sign-in.
    var_set("signin", !login_lost && *var_find("utoken") ? "" : "true");
    if (!*var_find("signin")) return;
    if (!*var_find("tcode")) var_set("tcode", tencode(static_cast<long>(time(nullptr))));
    if (!*var_find("pophost")) var_set_text("pophost", wm_ini_get(I_POPHOST));
    if (!*var_find("user")) var_set_request("user", form_find("user"));
}

void f_error_set() {
    if (!qlog.etext.empty()) var_set("error", f_error_page_text());
}

int f_error_do() {
    if (qlog.etext.empty()) return 0;
    f_error_set();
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
        std::string docmd = "cmd=show&amp;page=error&amp;utoken=" + url_encode(page_token()) +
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
