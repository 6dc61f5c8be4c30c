// The folder list section (one item per folder, with totals) and the folder
// pick lists of the page forms.
#include <cstdio>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

std::string get_xfld_name(int n) {
    if (n == HELD_FLD) return lang_get("held");
    if (n < 0 || n >= MAX_FLD) return {};
    return xu.xfld_name[static_cast<size_t>(n)];
}

void tpl_show_flist() {
    var_set("f_rename", "");
    var_set("f_delete", "");
    var_set("f_newname", "");
    const std::string item_tpl = tpl.item_tpl;
    const std::string token = url_encode(page_token());
    const char* script = g.path_script.c_str();
    int maxlen = atoi(wm_ini_get(I_FLD_MAXLENGTH));
    if (maxlen <= 0) maxlen = 14;
    long tmsgs = 0, tunread = 0, tnew = 0, tsize = 0;
    const int keep = fldst.curfld;
    char buf[2000];
    for (int n = 0; n < xu.nxfld && n < MAX_FLD; n++) {
        const std::string& name = xu.xfld_name[static_cast<size_t>(n)];
        if (name.empty()) continue;
        Fld_stats st;
        if (!fld_read_stats(n, st)) continue;
        snprintf(buf, sizeof buf, "%s?cmd=list&amp;utoken=%s&amp;fld=%d", script, token.c_str(), n);
        var_set("f_href", buf);
        std::string ename = value_encode(name);
        var_set("f_name", ename);
        var_set("f_msgs", std::to_string(st.msgs));
        var_set("f_unread", std::to_string(st.unread));
        var_set("f_new", std::to_string(st.nnew));
        var_set("f_size", std::to_string(st.size));
        var_set("f_id", std::to_string(n));
        snprintf(buf, sizeof buf, "%s?cmd=fld_delete&amp;utoken=%s&amp;dstfld=%d", script, token.c_str(), n);
        var_set("f_del", buf);
        // Whether the page offers renaming and deleting (item templates have no conditions).
        var_set("f_editable", n > 2 ? "1" : "0");
        if (n > 2) {
            snprintf(buf, sizeof buf, "<a href=\"%s?cmd=fld_delete&amp;utoken=%s&amp;dstfld=%d&amp;\"> %s</a>", script,
                     token.c_str(), n, lang_get("Delete"));
            var_set("f_delete", buf);
            snprintf(buf, sizeof buf, "<input type=\"submit\" name=\"fld_rename%d\" value=\"%s\">", n,
                     value_encode(lang_get("Rename")).c_str());
            var_set("f_rename", buf);
            snprintf(buf, sizeof buf, "<input type=\"text\" maxlength=\"%d\" size=\"12\" name=\"f_name%d\" value=\"%s\">",
                     maxlen, n, ename.c_str());
            var_set("f_newname", buf);
        }
        tmsgs += st.msgs;
        tunread += st.unread;
        tnew += st.nnew;
        tsize += st.size;
        std::string out = tpl_replace_vars(item_tpl);
        out += '\n';
        gwrite(out);
    }
    fldst.curfld = keep;
    var_set("f_tmsgs", std::to_string(tmsgs));
    var_set("f_tunread", std::to_string(tunread));
    var_set("f_tnew", std::to_string(tnew));
    var_set("f_tsize", std::to_string(tsize));
    // The user's disk use is not taken from these totals: they add up the
    // sizes the indexes record, which for a placeholder is the size of the
    // message on the server, not of the file kept here.
}

void fld_picklist(const char* variable, int selected) {
    std::string out;
    if (!*wm_ini_get(I_SEPARATOR)) out = "<option value=\"0\">";
    int last = -1;
    for (int n = 0; n < xu.nxfld && n < MAX_FLD; n++)
        if (!xu.xfld_name[static_cast<size_t>(n)].empty()) last = n;
    char buf[400];
    for (int n = 0; n <= last; n++) {
        const std::string& name = xu.xfld_name[static_cast<size_t>(n)];
        if (name.empty()) continue;
        std::string ename = value_encode(name.substr(0, 90));
        if (n == 0) {
            out += ename;
        } else {
            snprintf(buf, sizeof buf, n == selected ? "<option selected value=\"%d\">%s" : "<option value=\"%d\">%s", n,
                     ename.c_str());
            out += buf;
        }
        if (n != last) out += "</option>\n";
        if (out.size() > 3900) break;
    }
    var_set(variable, out);
}

// The folder pages' own variable. The current folder, its name, the folder
// pick lists, the sort key and the token as a form value are standard page
// variables (tpl_init_user_vars) and come with every page.
void fld_page_vars() { var_set("is_trash", xu.xfolder == xu.xwaste && xu.xwaste > 0 ? "true" : ""); }
