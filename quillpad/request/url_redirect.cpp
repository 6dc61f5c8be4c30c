// The `url` command and the checks of every redirect: links made from
// message text point here, and only addresses the site allows are followed
// without a word; others get a page that says the user is leaving.
#include <strings.h>

#include <string>
#include <string_view>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/redirect.h"
#include "quillpad/request/response_header.h"
#include "quillpad/request/state.h"

namespace {

bool starts_nc(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The prefix is the whole host part (or a path below it): "http://a.b"
// allows "http://a.b/x" and "http://a.b:8080/" but not "http://a.b.evil/".
bool under_prefix(std::string_view url, std::string_view prefix) {
    if (prefix.empty() || !starts_nc(url, prefix)) return false;
    if (url.size() == prefix.size() || prefix.back() == '/') return true;
    char next = url[prefix.size()];
    return next == '/' || next == '?' || next == '#' || (next == ':' && prefix.find("//") != std::string_view::npos &&
                                                         prefix.find('/', prefix.find("//") + 2) == std::string_view::npos);
}

// A path on this host: one slash, not "//" (another host) nor "/\" (which
// browsers read as "//").
bool site_path(std::string_view url) {
    return url.size() >= 1 && url[0] == '/' && (url.size() == 1 || (url[1] != '/' && url[1] != '\\'));
}

bool site_itself(std::string_view url) {
    if (site_path(url)) return true;
    if (g.g_server.empty()) return false;
    for (std::string_view scheme : {"http://", "https://"}) {
        std::string self = std::string(scheme) + g.g_server;
        if (under_prefix(url, self)) return true;
    }
    return false;
}

bool has_control(std::string_view url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

bool redirect_scheme_ok(std::string_view url) {
    if (site_path(url)) return true;
    for (std::string_view scheme : {"http://", "https://", "ftp://"})
        if (url.size() > scheme.size() && starts_nc(url, scheme)) return true;
    return false;
}

bool redirect_allowed(std::string_view url) {
    if (has_control(url) || !redirect_scheme_ok(url)) return false;
    if (site_itself(url)) return true;
    std::string_view allow = wm_ini_get(I_REDIRECT_ALLOW);
    for (size_t at = 0; at < allow.size();) {
        size_t end = allow.find_first_of(" \t,", at);
        if (end == std::string_view::npos) end = allow.size();
        if (end > at && under_prefix(url, allow.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

int show_leaving_page(std::string_view url) {
    do_content();
    const std::string text = value_encode(lang_get("You are leaving this site. Follow the link to go on:"));
    const std::string link = value_encode(std::string(url));
    if (g.gwml)
        gprintf("<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
                "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
                "<wml><card id=\"leave\"><p>%s <a href=\"%s\">%s</a></p></card></wml>\n",
                text.c_str(), link.c_str(), link.c_str());
    else
        gprintf("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>"
                "<body><p>%s</p><p><a href=\"%s\" rel=\"noopener noreferrer\">%s</a></p></body></html>\n",
                text.c_str(), text.c_str(), link.c_str(), link.c_str());
    return 1;
}

int redirect_or_leave(std::string_view url) {
    if (redirect_allowed(url)) return do_redirect(url);
    return show_leaving_page(url);
}

int r_url() {
    std::string url = form_find("url");
    if (has_control(url) || !redirect_scheme_ok(url)) {
        f_error("Invalid address %s", url.c_str());
        return 0;
    }
    if (!redirect_allowed(url)) return show_leaving_page(url);
    // A page that refreshes (rather than a Location header) keeps a path of
    // this site from being served internally by the web server.
    do_content();
    gprintf("<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=%s\"></head><body></body></html>\n",
            value_encode(url).c_str());
    return 1;
}
