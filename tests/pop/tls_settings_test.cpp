// The TLS settings: how their values read, and the ports a site gets when it
// speaks TLS from the first byte.
#include <gtest/gtest.h>

#include "quillpad/account/userdata.h"
#include "quillpad/config/tls_mode.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tls_policy.h"

namespace {

// Case does not matter. The listed words for off and starttls map to those modes, and the other
// values listed, mistyped ones included, map to tls.
TEST(TlsSettings, ModeValues) {
    struct {
        const char* value;
        TlsMode want;
    } cases[] = {
        {"", TlsMode::off},        {"off", TlsMode::off},      {"FALSE", TlsMode::off},
        {"no", TlsMode::off},      {"0", TlsMode::off},        {"starttls", TlsMode::starttls},
        {"STARTTLS", TlsMode::starttls}, {"tls", TlsMode::tls}, {"TLS", TlsMode::tls},
        // a value the site wrote but mistyped still asks for protection
        {"ssl", TlsMode::tls},     {"yes", TlsMode::tls},      {"starttlsx", TlsMode::tls},
    };
    for (const auto& c : cases) EXPECT_EQ(tls_mode_from(c.value), c.want) << c.value;
}

// Certificate checking stays on for an empty value and for "maybe", and is off only for "false",
// "no" and "0". ini_clear before each case removes the previous value. The second half shows that
// the POP and SMTP policies take their modes from their own settings, that both read the optional
// flag, and that the SMTP policy picks up the CA file.
TEST(TlsSettings, PolicyChecksUnlessToldNo) {
    struct {
        const char* verify;
        bool want;
    } cases[] = {{"", true}, {"true", true}, {"false", false}, {"no", false}, {"0", false}, {"maybe", true}};
    for (const auto& c : cases) {
        ini_clear();
        ini_set(I_TLS_VERIFY, c.verify);
        EXPECT_EQ(pop_tls_policy().options.verify, c.want) << c.verify;
    }
    ini_clear();
    ini_set(I_POP_TLS, "starttls");
    ini_set(I_SMTP_TLS, "tls");
    ini_set(I_TLS_OPTIONAL, "true");
    ini_set(I_TLS_CA_FILE, "/etc/site-ca.pem");
    TlsPolicy pop = pop_tls_policy(), smtp = smtp_tls_policy();
    EXPECT_EQ(pop.mode, TlsMode::starttls);
    EXPECT_EQ(smtp.mode, TlsMode::tls);
    EXPECT_TRUE(pop.optional && smtp.optional);
    EXPECT_EQ(smtp.options.ca_file, "/etc/site-ca.pem");
    ini_clear();
}

// Before each case the settings, user data and POP state are reset, and then ini_fill_defaults
// runs. With tls, POP defaults to 995 and SMTP to 465 instead of 110 and 25, while starttls keeps
// the plain ports. A port the site set wins for entry 0 and the relay. Entry 2 has no port and
// follows only the mode, so with off and port 995 it still gets 110. An empty port string counts
// as unset.
TEST(TlsSettings, TlsFromTheFirstByteMovesTheDefaultPorts) {
    struct {
        const char *pop_tls, *port, *smtp_tls, *smtp_port;
        int want_pop, want_entry, want_smtp;  // entry 0, an entry without a port, the relay
    } cases[] = {
        {"", nullptr, "", nullptr, 110, 110, 25},
        {"starttls", nullptr, "starttls", nullptr, 110, 110, 25},
        {"tls", nullptr, "tls", nullptr, 995, 995, 465},
        {"TLS", "", "tls", "", 995, 995, 465},
        // a port the site set stays
        {"tls", "1995", "tls", "587", 1995, 995, 587},
        {"off", "995", "starttls", "587", 995, 110, 587},
    };
    for (const auto& c : cases) {
        ini_clear();
        user_data_reset();
        pop_reset();
        ini_set(I_POP_TLS, c.pop_tls);
        ini_set(I_SMTP_TLS, c.smtp_tls);
        if (c.port) ini_set(I_PORT, c.port);
        if (c.smtp_port) ini_set(I_SMTP_PORT, c.smtp_port);
        ini_fill_defaults();
        SCOPED_TRACE(std::string(c.pop_tls) + "/" + (c.port ? c.port : "-"));
        EXPECT_EQ(pop_port(0), c.want_pop);
        EXPECT_EQ(pop_port(2), c.want_entry);
        EXPECT_EQ(get_smtp_port(), c.want_smtp);
    }
    ini_clear();
    user_data_reset();
    pop_reset();
}

}  // namespace
