// Recorded error texts read as what a person needs to know.
#include <gtest/gtest.h>

#include "quillpad/config/error_words.h"

namespace {

TEST(ErrorWords, KindAndCode) {
    struct {
        const char* text;
        const char* code;
        ErrorKind kind;
    } cases[] = {
        // a wrong password at sign-in, as the login code records it
        {"W11: User or Password incorrect for bob (-ERR [AUTH] failed)\n<br>W13: POP open failed\n<br>"
         "W14: Login failed, try again\n<br>W20: User login error<br>",
         "W11", ErrorKind::wrong_login},
        {"You must enter a password<br>W20: User login error<br>", "W20", ErrorKind::wrong_login},
        // the server could not be reached: W14 follows, and must not read as a wrong password
        {"Cannot connect to POP host 127.0.0.1:1\n<br>W13: POP open failed\n<br>W14: Login failed, try again\n<br>",
         "W13", ErrorKind::server_unreachable},
        {"W10: Cannot login to host (pop.example:110) \n<br>W11: User or Password incorrect for bob (-ERR)\n<br>", "W10",
         ErrorKind::wrong_login},
        {"E27: Timeout reading from pop/smtp server\n<br>", "E27", ErrorKind::server_unreachable},
        // a refused certificate, or no STLS where TLS is required: not the person's password
        {"Secure connection to POP host pop.example:995 refused: hostname mismatch. The password was not sent.\n<br>"
         "W13: POP open failed\n<br>W14: Login failed, try again\n<br>",
         "W13", ErrorKind::server_not_secure},
        {"POP host pop.example:110 does not offer STLS, and this site requires TLS.\n<br>W13: POP open failed<br>", "W13",
         ErrorKind::server_not_secure},
        {"Server busy, please try again.<br>", "", ErrorKind::server_busy},
        {"Cookie expired for bob@pop\n<br>", "", ErrorKind::session_ended},
        {"E45 Already connected from another machine (1.2.3.4)!=(5.6.7.8)\n<br>", "E45", ErrorKind::session_ended},
        {"Invalid token for bob@pop\n<br>Not currently logged in, please login again\n<br>", "",
         ErrorKind::session_ended},
        // anything else is shown as it is
        {"Cannot delete folder W11 as it contains 2 items\n<br>", "", ErrorKind::other},
        {"E34: Folder size exceeded 5 3<br>", "E34", ErrorKind::other},
        {"", "", ErrorKind::other},
    };
    for (const auto& c : cases) {
        ErrorWords w = error_words(c.text, "<br>");
        EXPECT_EQ(w.code, c.code) << c.text;
        EXPECT_EQ(w.kind, c.kind) << c.text;
    }
    EXPECT_EQ(error_plain_text(ErrorKind::other), nullptr);
}

}  // namespace
