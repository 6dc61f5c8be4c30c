// The Porter settings page: show the user's assistant settings, store the
// page, or start again from the site's defaults.
#include <cstdlib>
#include <ctime>

#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/filter/porter.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

const std::string& writer() {
    static const std::string w = std::string(QP_PRODUCT) + " " + QP_VERSION;
    return w;
}

void set_number(const char* name, long value) { var_set(name, std::to_string(value)); }

// A list for a text area: one encoded item a line.
void set_list(const char* name, const std::vector<std::string>& items) {
    std::vector<std::string> encoded;
    encoded.reserve(items.size());
    for (const std::string& s : items) encoded.push_back(value_encode(s));
    var_set_list(name, encoded);
}

// A field the page sent replaces the list; a page without the field (a
// site's shorter form, a telephone's) leaves the list as it was.
void take_list(const char* field, std::vector<std::string>& list) {
    if (!nform_find(field)) return;
    list = form_lines(field);
}

void take_number(const char* field, long& value) {
    const char* v = nform_find(field);
    if (!v) return;
    long n = atol(v);
    value = n < 0 ? 0 : n;
}

// The user's list refresh, never below the site's least check interval.
void take_refresh() {
    const char* v = nform_find("refresh");
    if (!v) return;
    int n = atoi(v);
    int least = atoi(wm_ini_get(I_FETCH_MIN));
    if (n < 0) n = 0;
    if (n > 0 && n < least) n = least;
    xu.xrefresh = n;
    g.ui_changed = true;
}

int busy() {
    f_error("%s", lang_get("Server busy, please try again."));
    return 0;
}

}  // namespace

int f_pconf(int reset) {
    // Starting again from the defaults throws the user's settings away.
    if (reset) {
        if (!request_proven()) return 0;
        if (ulock.read_only) return busy();
    }
    var_set("dflt_reply", value_encode(xu.xdflt_reply));
    var_set("real_name", value_encode(xu.xreal_name));
    PorterUser p;
    puser_init(p);
    const std::string path = puser_file(xu.xuser);
    if (reset || !puser_read(p, path)) {
        puser_init(p);
        puser_read(p, puser_default());
        p.smtp_address = get_smtphost();
        p.pui_changed = true;
        // The defaults are stored only for a request from the user's own pages.
        if (!ulock.read_only && request_has_proof()) puser_write(p, path, writer().c_str());
    }
    if (p.last_check != 0) {
        time_t t = static_cast<time_t>(p.last_check);
        char text[32];
        struct tm tm;
        if (localtime_r(&t, &tm) && asctime_r(&tm, text)) var_set("p_last_check", std::string(text, 16));
    }
    set_number("p_current_held", p.current_held);
    set_number("p_hostiles_removed", p.hostiles_removed);
    set_number("p_intros_sent", p.intros_sent);
    set_number("p_report_days", p.report_days);
    set_number("p_hold_days", p.hold_days);
    set_number("p_check_mins", p.check_mins);
    set_number("refresh", xu.xrefresh);
    set_list("p_offer", p.offer);
    set_list("p_friends", p.friends);
    set_list("p_wild_friends", p.wild_friends);
    set_list("p_hostile", p.hostile);
    set_list("p_wild_hostile", p.wild_hostile);
    return tpl_show("pconfig");
}

int r_pconf() {
    if (!request_proven()) return 0;
    if (ulock.read_only) return busy();
    PorterUser p;
    puser_init(p);
    const std::string path = puser_file(xu.xuser);
    puser_read(p, path);
    take_number("p_report_days", p.report_days);
    take_number("p_hold_days", p.hold_days);
    take_number("p_check_mins", p.check_mins);
    take_list("p_offer", p.offer);
    take_list("p_friends", p.friends);
    take_list("p_wild_friends", p.wild_friends);
    take_list("p_hostile", p.hostile);
    take_list("p_wild_hostile", p.wild_hostile);
    take_refresh();
    p.pui_changed = true;
    if (!puser_write(p, path, writer().c_str())) {
        var_set("msg", lang_get("Error saving Porter settings"));
        return tpl_show("ok");
    }
    var_set("msg", lang_get("Porter settings saved"));
    if (*form_find("newframe") && xu.xisframes) return tpl_show("frame");
    return f_list();
}
