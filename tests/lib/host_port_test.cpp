/*
 * Table-driven checks of split_host_port: each text gives a host, a port (0 when none is written)
 * and a valid flag. A port that is empty, zero, above 65535, signed, spaced or followed by other
 * characters makes the text invalid but keeps the host part. Brackets are stripped from an IPv6
 * host, and an unclosed bracket leaves the whole text as host.
 */
#include <gtest/gtest.h>

#include "lib/host_port.h"

TEST(HostPort, SplitsHostAndPort) {
    struct {
        const char* text;
        const char* host;
        int port;
        bool valid;
    } cases[] = {
        {"mail.example.net", "mail.example.net", 0, true},
        {"mail.example.net:1100", "mail.example.net", 1100, true},
        {"127.0.0.1:110", "127.0.0.1", 110, true},
        {"[::1]:995", "::1", 995, true},
        {"[2001:db8::5]", "2001:db8::5", 0, true},
        {"::1", "::1", 0, true},  // a bare IPv6 address has no port
        {"2001:db8::5", "2001:db8::5", 0, true},
        {"", "", 0, true},
        // Ports that are not ports: the host part is kept, the text refused.
        {"mail:", "mail", 0, false},
        {"mail:0", "mail", 0, false},
        {"mail:65536", "mail", 0, false},
        {"mail:11x", "mail", 0, false},
        {"mail:+25", "mail", 0, false},
        {"mail: 25", "mail", 0, false},
        {"[::1]x", "::1", 0, false},
        {"[::1", "[::1", 0, false},
    };
    // A text with several colons and no brackets is taken as a host only, so only the bracketed
    // IPv6 form can carry a port.
    for (const auto& c : cases) {
        HostPort hp = split_host_port(c.text);
        EXPECT_EQ(hp.host, c.host) << c.text;
        EXPECT_EQ(hp.port, c.port) << c.text;
        EXPECT_EQ(hp.valid, c.valid) << c.text;
    }
}
