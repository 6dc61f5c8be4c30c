// Where the program may send a browser on its own: the site itself, or an
// address the `redirect_allow` setting names.
#pragma once

#include <string_view>

// A web address (http, https or ftp; or a path of this site) that the
// browser may be sent to without asking.
bool redirect_allowed(std::string_view url);
// Only http, https and ftp addresses are links at all.
bool redirect_scheme_ok(std::string_view url);
// Sends the browser on (a Location header) when the address is allowed,
// else shows the "you are leaving" page with the link. Returns 1.
int redirect_or_leave(std::string_view url);
// The "you are leaving" page (HTML or WML) with the address as a link.
int show_leaving_page(std::string_view url);
