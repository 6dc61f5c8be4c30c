// The `item` and `raw` commands and the body directives of the templates.
#include <cstdlib>
#include <string>

#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/folder/index.h"
#include "quillpad/message/item_body.h"
#include "quillpad/message/item_page.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

// The message this request works on: item_open fills it once, tpl_init_item sets its charset
// choice, and item_command stores a body rendered ahead of the page in it for tpl_show_item to
// reuse.
ItemState item;

namespace {

// Bytes of the page before the body, for a body rendered ahead of the page.
constexpr long kPageHeadAllowance = 3000;

// Writes straight into the response. sent() is the logger's count of page bytes already written,
// so the byte budget is measured against the real page, head included.
class PageSink : public BodySink {
  public:
    void write(std::string_view text) override { gwrite(text); }
    long sent() const override { return qlog.gsent; }
};

// Collects the body into a string before the template runs. The page head is not written yet, so
// sent() adds kPageHeadAllowance; with a budget of 5000, about 2000 body bytes would fit.
class BufferSink : public BodySink {
  public:
    explicit BufferSink(std::string& out) : out_(out) {}
    void write(std::string_view text) override { out_.append(text); }
    long sent() const override { return kPageHeadAllowance + static_cast<long>(out_.size()); }

  private:
    std::string& out_;
};

// True only when the request carries a non-empty "utoken" field. Marking a message read and
// allowing remote images both require it.
bool proven_quietly() {
    const char* token = nform_find("utoken");
    return token && *token;
}

// The message page's policy: nothing from a message may run, embed, frame
// or send a form elsewhere; remote images only when the reader asked.
std::string page_policy() {
    // The script-src, object-src and form-action limits are added only when the site setting is
    // off; when it is on, default-src 'self' still applies.
    std::string p = "default-src 'self'; ";
    if (!ini_true(I_ALLOW_SCRIPT)) p += "script-src 'none'; ";
    if (!ini_true(I_ALLOW_JAVA)) p += "object-src 'none'; ";
    // Reads item.allow_remote, so that must be set before this is called, as item_command does.
    p += item.allow_remote ? "img-src 'self' data: http: https:; " : "img-src 'self' data:; ";
    p += "style-src 'self' 'unsafe-inline'; media-src 'self'; frame-src 'none'; base-uri 'none'; ";
    if (!ini_true(I_ALLOW_FORM)) p += "form-action 'self'; ";
    p += "frame-ancestors 'self'";
    return p;
}

// Rebuilt from the request and configuration on each call. item_command and tpl_show_item both
// call it and compare the budget, so both see the same value for one request.
BodyOptions body_options(bool quote, const char* line_end) {
    BodyOptions o;
    o.quote = quote;
    o.line_end = line_end ? line_end : "\n";
    o.wml = g.gwml;
    o.inline_parts = xu.v_inline != 0;
    o.msie = g.guser_agent.find("msie") != std::string::npos;
    o.show_tiff = ini_true(I_SHOW_TIFF);
    o.all_headers = xu.v_headers != 0;
    o.convert = !item.own_charset;
    if (quote) {
        std::string prefix = wm_ini_get(I_REPLY_PREFIX);
        // A configured prefix of "false", or a non-empty "dont_quote" field, quotes with no prefix
        // at all.
        if (prefix == "false" || *form_find("dont_quote")) prefix.clear();
        // The prefix is HTML-encoded unless lines end with a bare newline.
        o.prefix = o.line_end == "\n" ? prefix : value_encode(prefix);
        o.encode_line = [](std::string_view s) { return text_encode3(s); };
    } else {
        o.encode_line = [](std::string_view s) { return text_encode(s); };
    }
    // Active content only where the site allows it; "v_exec" asks for it.
    const bool exec = *form_find("v_exec") != '\0';
    o.html.allow_script = exec && ini_true(I_ALLOW_SCRIPT);
    o.html.allow_embed = exec && ini_true(I_ALLOW_JAVA);
    o.html.allow_form = exec && ini_true(I_ALLOW_FORM);
    o.html.allow_remote = item.allow_remote;
    std::string pre1 = wm_ini_get(I_ITEM_PRE1), post1 = wm_ini_get(I_ITEM_POST1);
    // The configured markers replace the defaults when they are non-empty. On WML they always
    // replace them, so an empty setting leaves WML text with no <pre>.
    if (!pre1.empty() || g.gwml) o.pre_text = pre1;
    if (!post1.empty() || g.gwml) o.post_text = post1;
    o.pre_html = wm_ini_get(I_ITEM_PRE2);
    o.post_html = wm_ini_get(I_ITEM_POST2);
    if (g.gwml && !quote) o.line_end = "<br/>\n";
    // With v_font set, plain text takes the HTML block markers and <br> line ends, except in
    // quotes.
    if (xu.v_font && !quote) {
        o.pre_text = o.pre_html;
        o.post_text = o.post_html;
        o.line_end = g.gwml ? "<br/>\n" : "<br>\n";
    }
    // A non-numeric "roffset" reads as 0, and a negative one is clamped to 0.
    o.roffset = atol(form_find("roffset"));
    if (o.roffset < 0) o.roffset = 0;
    const char* wbl = nform_find("wbl");
    // A non-empty "wbl" field from the template overrides the user's body_limit. A negative result
    // becomes 0, which means no limit.
    o.budget = wbl && *wbl ? atol(wbl) : xu.body_limit;
    if (wbl && *wbl && log_topic("body_limit"))
        tmsg("body_limit set from template file before show item to %ld", o.budget);
    if (o.budget < 0) o.budget = 0;
    o.part_url = [](int part, std::string_view name) { return item_part_href(part, name); };
    return o;
}

// Opens the message file anew for each render. If it cannot be opened, the empty result sets no
// paging or remote-image variables.
BodyResult render(bool quote, const char* line_end, BodySink& sink) {
    FileLines src;
    if (!src.open(item.path)) {
        emsg(lang_get("Could not open message file %s\n"), nopath(item.path).c_str());
        return {};
    }
    return render_body(src, item.tree, body_options(quote, line_end), sink);
}

// Marks the record read and sets the ids of its neighbours for the
// previous/next links (records are oldest first).
void mark_read_and_neighbours(int fld, int id) {
    // A message that is no longer in the index changes nothing. The record at i-1 becomes
    // next_item and the one at i+1 becomes prev_item; at either end the variable is empty and no
    // b_ link is set.
    int i = fld_findid(id);
    if (i < 0) return;
    std::string next = i > 0 ? std::to_string(fld_get_id(i - 1)) : "";
    std::string prev = i + 1 < fldst.mainidx.num() ? std::to_string(fld_get_id(i + 1)) : "";
    var_set("next_item", next);
    var_set("prev_item", prev);
    const std::string token = url_encode(g.rutoken);
    auto link = [&](const char* var, const std::string& to) {
        if (to.empty()) return;
        var_set(var, g.path_script + "?cmd=item&amp;item=" + to + "&amp;utoken=" + token +
                         "&amp;fld=" + std::to_string(fld));
    };
    link("b_next", next);
    link("b_prev", prev);
    IdxRec* r = fld_getrec(i);
    // Reading marks the message read; a request from another site (the
    // cookie alone) shows it but changes nothing.
    if (r && !r->has_flag("read,") && !ulock.read_only && proven_quietly()) {
        r->flag_add("read,");
        fld_write(fld);
    }
}

// The "more" link keeps remote=1 so the next page still shows remote images. The "remote" offer
// appears only when loads were actually blocked and remote images are not already allowed.
void body_page_vars(const BodyResult& res, bool paging) {
    const std::string token = url_encode(g.rutoken);
    const std::string base = g.path_script + "?cmd=item&amp;item=" + std::to_string(item.id) +
                             "&amp;utoken=" + token + "&amp;fld=" + std::to_string(item.fld);
    if (paging && res.more) {
        var_set("roffset", std::to_string(res.next_offset));
        var_set("b_more", base + "&amp;roffset=" + std::to_string(res.next_offset) +
                              (item.allow_remote ? "&amp;remote=1" : ""));
    }
    if (res.blocked > 0 && !item.allow_remote) {
        var_set("remote_blocked", std::to_string(res.blocked));
        var_set("b_remote", base + "&amp;remote=1");
    }
}

// Part downloads and raw output return before the message is marked read. allow_remote is set
// before page_policy and before the render because both read it. On non-WML pages the body is
// rendered into item.body ahead of the template; tpl_show_item uses that copy only when there is
// no budget.
int item_command(bool raw) {
    if (!user_checkauth()) return 0;
    if (!item_open_request()) return 0;
    const int part = atoi(form_find("part"));
    if (part >= 1) return show_article_part(part);
    if (raw) return show_raw();
    mark_read_and_neighbours(item.fld, item.id);
    item.allow_remote = *form_find("remote") == '1' && proven_quietly();
    g.page_policy = page_policy();  // the other safety headers are on every page
    tpl_init_item();
    fld_page_vars();  // a message in the trash is deleted for good: the page asks first
    if (!g.gwml) {
        BufferSink sink(item.body);
        body_page_vars(render(false, "\n", sink), body_options(false, "\n").budget == 0);
        item.prerendered = true;
    }
    std::string page = form_find("page");
    // A page name from the form that tpl_name_ok rejects falls back to "item".
    if (page.empty() || !tpl_name_ok(page)) page = "item";
    return tpl_show(page.c_str());
}

}  // namespace

// A message already loaded is not scanned again. A body left on the server in folder 0 is fetched
// first, and its id is re-read at the same index position. item is reset only after the file
// opens, so a failure leaves the earlier state in place.
int item_open(int fld, int id) {
    if (item.loaded && item.fld == fld && item.id == id) return 1;
    if (!fld_readxov(fld)) return 0;
    int i = fld_findid(id);
    if (i < 0) {
        f_error(lang_get("Message %d not found\n"), id);
        return 0;
    }
    if (fld == 0 && fld_getrec(i)->has_flag("rbody,")) {
        if (!item_load(fld, id)) {
            f_error("%s", lang_get("pop read of remote msg failed\n"));
            return 0;
        }
        id = fld_get_id(i);  // the fetched body may have a new number
    }
    FileLines src;
    std::string path = fld_item(fld, id);
    if (!src.open(path)) {
        f_error(lang_get("Message %d not found\n"), id);
        return 0;
    }
    item = ItemState{};
    item.fld = fld;
    item.id = id;
    item.path = path;
    mime_scan(src, item.tree);
    item.loaded = true;
    return 1;
}

int item_open_request() {
    const char* f = nform_find("fld");
    int fld = f && *f ? atoi(f) : xu.xfolder;
    // -1 is kept as given; any other folder out of range becomes 0.
    if (fld != -1 && (fld < 0 || fld >= MAX_FLD)) fld = 0;
    const char* id = form_find("item");
    if (!*id) {
        f_error("%s", lang_get("No message given\n"));
        return 0;
    }
    if (!item_open(fld, atoi(id))) return 0;
    // The current folder changes only when the message opened.
    xu.xfolder = fld;
    return 1;
}

int f_item() { return item_command(false); }

// n counts from 1 in index order. A "page" field of "list", or a name tpl_name_ok rejects, shows
// the folder instead. Otherwise the id found is put into the form so item_command opens it like a
// normal request.
int f_nitem(int n) {
    std::string page = form_find("page");
    if (page == "list") return fld_show(xu.xfolder);
    if (!page.empty()) return tpl_name_ok(page) ? tpl_show(page.c_str()) : fld_show(xu.xfolder);
    if (!fld_readxov(xu.xfolder)) return 0;
    const int id = fld_get_id(n - 1);
    if (n < 1 || id < 0) return fld_show(xu.xfolder);
    form_put("item", std::to_string(id).c_str());
    form_put("fld", std::to_string(xu.xfolder).c_str());
    return item_command(false);
}
int f_raw() { return item_command(true); }

// Quotes and budgeted pages render live through PageSink, so that sent() counts the page actually
// written.
void tpl_show_item(bool quote, const char* line_end) {
    // A page with a byte budget is cut where the real page reaches it.
    if (!quote && item.prerendered && body_options(false, "\n").budget == 0) {
        gwrite(item.body);
        return;
    }
    if (!item.loaded && !item_open_request()) return;
    PageSink sink;
    BodyResult res = render(quote, line_end, sink);
    // Paging and remote-image variables come from the shown body only, never from a quote.
    if (!quote) body_page_vars(res, true);
    imsg("Search item done\n");
}
