/*
 * Splits server texts into host and port, and checks host names. The port parser takes only plain
 * decimal digits, so a sign, a blank or trailing text marks the result invalid.
 */
#include "lib/host_port.h"

#include <cctype>

namespace {

// "1".."65535" exactly: no sign, no blanks, no trailing text.
int parse_port(std::string_view digits) {
    // Six or more digits are refused before the loop, so port reaches at most 99999 and cannot
    // overflow int.
    if (digits.empty() || digits.size() > 5) return -1;
    int port = 0;
    for (char c : digits) {
        if (!isdigit(static_cast<unsigned char>(c))) return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

}  // namespace

HostPort split_host_port(std::string_view text) {
    HostPort hp;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        // A text like "[::1" has no closing bracket: the whole text, bracket included, becomes the
        // host and the result is invalid.
        if (close == std::string_view::npos) {
            hp.host = std::string(text);
            hp.valid = false;
            return hp;
        }
        hp.host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
        if (rest.empty()) return hp;
        // "[::1]x" keeps host "::1" but is invalid; "[::1]" alone is valid with port 0.
        if (rest.front() != ':') {
            hp.valid = false;
            return hp;
        }
        rest.remove_prefix(1);
    } else {
        size_t colon = text.find(':');
        // No colon, or more than one as in a bare "::1", means no port. The whole text is the
        // host, port stays 0 and the result stays valid.
        if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
            hp.host = std::string(text);
            return hp;
        }
        hp.host = std::string(text.substr(0, colon));
        rest = text.substr(colon + 1);
    }
    int port = parse_port(rest);
    if (port < 0) hp.valid = false;
    else hp.port = port;
    return hp;
}

bool host_name_text(std::string_view text) {
    if (text.empty() || text.size() > 255) return false;
    for (unsigned char c : text)
        if (!isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}
