// The message that tells what a folder command did.
#include "quillpad/folder/done_message.h"

#include <cstdio>

#include "quillpad/config/lang.h"
#include "quillpad/template/vars.h"

void say_done(const std::string& text) { var_set_text("done_msg", text); }

void say_names_done(const char* english, const std::string& a, const std::string& b) {
    char buf[700];
    // Each name is cut to 300 characters to keep the text within the 700-byte buffer. snprintf
    // truncates anything longer.
    snprintf(buf, sizeof buf, lang_get(english), a.substr(0, 300).c_str(), b.substr(0, 300).c_str());
    say_done(buf);
}

void say_count_done(int n, const char* one, const char* many, const std::string& name) {
    if (n <= 0) return;
    char buf[700];
    // The one-message text takes only the name. The many-message text takes the count, then the
    // name.
    if (n == 1) snprintf(buf, sizeof buf, lang_get(one), name.substr(0, 300).c_str());
    else snprintf(buf, sizeof buf, lang_get(many), n, name.substr(0, 300).c_str());
    say_done(buf);
}
