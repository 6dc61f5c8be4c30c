// The login name: what the form's user name and host become under the
// site's rules.
#include <cstring>

#include "lib/host_port.h"
#include "lib/nlib.h"
#include "quillpad/account/login.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"

// Cuts at the first '@', or at the second when there is one: "jo@host" gives "jo", "jo@dom@host"
// gives "jo@dom", and a name with no '@' comes back whole.
std::string user_only(std::string_view name) {
    size_t at = name.find('@');
    if (at == std::string_view::npos) return std::string(name);
    size_t second = name.find('@', at + 1);
    return std::string(name.substr(0, second == std::string_view::npos ? at : second));
}

// Undoes what login_name adds. The suffix is cut only when the name is longer than it and ends
// with it. The prefix's text is never compared: as many leading characters as it has are dropped,
// at most the whole name.
std::string user_only_ns(std::string_view name) {
    std::string u = user_only(name);
    std::string suffix = wm_ini_get(I_SUFFIX);
    if (!suffix.empty() && u.size() > suffix.size() && u.compare(u.size() - suffix.size(), suffix.size(), suffix) == 0)
        u.resize(u.size() - suffix.size());
    size_t plen = strlen(wm_ini_get(I_PREFIX));
    u.erase(0, plen < u.size() ? plen : u.size());
    return u;
}

namespace {

// Only spaces and tabs count as blanks here; strtrm in login_name handles the rest.
std::string trim_blanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) e--;
    return std::string(s.substr(b, e - b));
}

}  // namespace

// out is reset first, so a refused name leaves it empty.
int login_name(std::string_view typed_user, std::string_view typed_host, LoginName& out) {
    out = LoginName{};
    std::string user = trim_blanks(typed_user);
    if (user.size() > 230) user.resize(230);
    if (user.empty()) {
        f_error("%s", lang_get("You must enter a username and password\n"));
        return 0;
    }
    // Only "../" and "..\\" are refused here; r_login checks the host for ".." separately.
    if (!ini_true(I_ALLOW_DOTDOTSLASH) && (user.find("../") != std::string::npos || user.find("..\\") != std::string::npos)) {
        f_error("%s", lang_get("Username cannot contain ..\n"));
        emsg_do(1, ("* Posible hacking attempt username={" + user + "} rejected").c_str());
        return 0;
    }
    if (ini_true(I_LOWERCASE_USERNAME)) strlwr(user);
    strtrm(user);
    // Suffix and prefix are added before the "@pop" split below, so with "atpop" set they sit
    // around the whole typed text.
    user += wm_ini_get(I_SUFFIX);
    user = std::string(wm_ini_get(I_PREFIX)) + user;

    std::string host(typed_host);
    // Only leading spaces are stripped from the host.
    size_t lead = host.find_first_not_of(' ');
    host.erase(0, lead == std::string::npos ? host.size() : lead);
    if (ini_true(I_LOWERCASE_POPHOST)) strlwr(host);
    if (host == "mailhost") host.clear();
    host = split_host_port(host).host;
    // With "force_primary", a host other than the two configured ones is refused. An allowed one
    // is cleared so the "pophost" setting applies, though "atpop" below can still set a host.
    if (ini_true(I_FORCE_PRIMARY)) {
        if (!host.empty() && host != wm_ini_get(I_POPHOST) && host != wm_ini_get(I_ORIGINAL_POPHOST)) {
            f_error("%s", lang_get("Sorry this option is not enabled for security reasons. You could ask system "
                                   "manager to set force_primary false."));
            return 0;
        }
        host.clear();
    }
    // Example: "jo@dom@mail" splits at the second '@', giving user "jo@dom" and host and domain
    // "mail".
    if (ini_true(I_ATPOP)) {
        size_t at = user.find('@');
        if (at != std::string::npos) {
            size_t second = user.find('@', at + 1);
            size_t cut = second == std::string::npos ? at : second;
            host = user.substr(cut + 1);
            out.domain = host;
            user.resize(cut);
            imsg("xuser=%s  xpophost=%s\n", user.c_str(), host.c_str());
        }
    }
    // A typed "host:port" names the host: the port is the site's (slot 0
    // always takes the "port" setting) and never part of the login name,
    // so the user keeps one directory however the host is written.
    host = split_host_port(host).host;
    // No host from the form or the name means the "pophost" setting.
    if (host.empty()) host = wm_ini_get(I_POPHOST);
    if (host.size() > 511) host.resize(511);
    out.user = user;
    out.host = host;
    return 1;
}
