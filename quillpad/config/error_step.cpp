// The end-of-request error step: show the recorded error, or hand the request
// to the command named by the field `error_do`.
#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

void f_error_set() {
    if (!qlog.etext.empty()) var_set("error", qlog.etext.c_str());
}

int f_error_do() {
    if (qlog.etext.empty()) return 0;
    var_set("error", qlog.etext.c_str());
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
        std::string err = url_encode(qlog.etext.substr(0, 511));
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
