// The lines every response header carries, and redirects.
#pragma once

#include <string>
#include <string_view>

// CR and LF in a value become blanks: no value can start a header line.
std::string header_value_clean(std::string_view value);
// Header lines as they are, each line cleaned (a CR never ends one).
std::string header_value_clean_lines(std::string_view lines);
// The Content-Security-Policy: a page's own (g.page_policy), else the
// `content_security_policy` setting, else the built-in one.
std::string security_policy();
// Cache-Control (one line, "no-store" once signed in), nosniff,
// Referrer-Policy and the Content-Security-Policy.
std::string common_header_lines();
// The page's content type with its character set (UTF-8 unless a page sets
// g.charset).
std::string page_content_type();
// A redirect response: the header only, with the address cleaned. Returns 1.
int do_redirect(std::string_view location);
