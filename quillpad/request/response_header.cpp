// The HTTP response header, and the button test of forms.
#include <string>
#include <string_view>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/response_header.h"
#include "quillpad/request/state.h"

namespace {

// The one inline script of the shipped templates is the list page's (select
// all, the filter over the page); it runs by its hash, nothing else inline
// does. Styles are one inline block in the templates (style.inc).
constexpr const char* kDefaultPolicy =
    "default-src 'self'; script-src 'sha256-AwWZxj6vCrR+zCMImyomY/k6LAg9K1UvZhd+i64srMA='; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'self'";

std::string cache_control() {
    if (!g.rutoken.empty()) return "no-store";  // signed in: pages carry the session token
    if (g.gwml || (g.g_ispost && !ini_true(I_CACHE_POSTS))) return "no-cache";
    return {};
}

}  // namespace

std::string header_value_clean(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

std::string header_value_clean_lines(std::string_view lines) {
    std::string out;
    for (size_t at = 0; at < lines.size();) {
        size_t nl = lines.find('\n', at);
        std::string line = header_value_clean(lines.substr(at, nl == std::string_view::npos ? nl : nl - at));
        if (!line.empty()) out += line + "\n";
        at = nl == std::string_view::npos ? lines.size() : nl + 1;
    }
    return out;
}

std::string security_policy() {
    if (!g.page_policy.empty()) return g.page_policy;
    std::string site = wm_ini_get(I_CONTENT_SECURITY_POLICY);
    return site.empty() ? kDefaultPolicy : site;
}

std::string common_header_lines() {
    std::string h;
    std::string cc = cache_control();
    if (!cc.empty()) h += "Cache-Control: " + cc + "\n";
    if (g.g_ispost && !ini_true(I_CACHE_POSTS)) h += "Pragma: no-cache\n";
    h += "X-Content-Type-Options: nosniff\n";
    h += "Referrer-Policy: no-referrer\n";
    h += "Content-Security-Policy: " + header_value_clean(security_policy()) + "\n";
    return h;
}

std::string page_content_type() {
    std::string type = header_value_clean(wm_ini_get(I_CONTENT_TYPE));
    if (type.empty()) type = g.gwml ? "text/vnd.wap.wml" : "text/html";
    // Pages are written in UTF-8 unless a message page names the message's
    // own character set.
    if (!ini_true(I_SET_CHARSET) || type.find("charset") != std::string::npos) return type;
    std::string cs = header_value_clean(g.charset);
    for (char& c : cs)
        if (c == '"' || c == '\\') c = ' ';
    return type + "; charset=\"" + (cs.empty() ? "UTF-8" : cs) + "\"";
}

int do_content() {
    if (g.contdone || g.gcl) return 1;
    g.contdone = true;
    std::string h = "Content-type: " + page_content_type() + "\n";
    h += common_header_lines();
    h += header_value_clean_lines(g.page_headers);
    static const char* const names[3] = {"Serve cookie1: %s", "Serve Cookie2 %s", "Serve Cookie3 %s"};
    for (int i = 0; i < 3; i++) {
        const std::string& text = g.cookie_lines[i];
        if (text.empty()) continue;
        if (log_topic("cookie")) tmsg(names[i], text.c_str());  // the log masks the values
        // A prepared text may hold several Set-cookie lines; a stray CR ends none.
        h += header_value_clean_lines(text);
    }
    h += "\n";
    gwrite(h);
    return 1;
}

int do_redirect(std::string_view location) {
    if (g.gcl || g.contdone) return 1;
    g.contdone = true;
    std::string h = "Content-type: " + page_content_type() + "\n";
    h += "Location: " + header_value_clean(location) + "\n";
    h += common_header_lines();
    h += "\n";
    gwrite(h);
    return 1;
}

bool ispressed(const char* name) {
    if (!name) return false;
    if (*form_find(name)) {
        imsg("p=%s", name);
        return true;
    }
    std::string x = std::string(name) + ".x";
    if (*form_find(x.c_str())) {
        imsg("p=%s", x.c_str());
        return true;
    }
    return false;
}
