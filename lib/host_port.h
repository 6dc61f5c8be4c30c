// A server named as "host", "host:port", "[v6 address]" or "[v6 address]:port".
#pragma once

#include <string>
#include <string_view>

struct HostPort {
    std::string host;  // without brackets or port
    int port = 0;      // 0: the text named none
    bool valid = true; // false: a port that is not a number in 1..65535
};

// Splits a server text. A bare IPv6 address ("::1", more than one colon and
// no brackets) is a host without a port.
HostPort split_host_port(std::string_view text);

// Letters, digits, ".", "-" and "_" only, 1 to 255 of them: a host name that
// may name a settings section or go into links.
bool host_name_text(std::string_view text);
