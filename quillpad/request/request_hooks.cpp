// Request steps on the user's data (see request_hooks.h).
#include "quillpad/request/request_hooks.h"

#include <cstring>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

// Loads the user's data, reports the frames layout when either the request or the user's record
// asks for it, and copies form fields into that record.
int user_load() { return user_getinfo(0, 0); }

bool user_uses_frames() { return g.xisframes || xu.xisframes; }

static void apply_one(const char* field, std::string& target) {
    const char* v = nform_find(field);
    if (!v) return;
    if (strcmp(field, "uaddress") == 0 && !*v) return;  // an empty address field changes nothing
    // An absent field keeps the value; "-" stores an empty string and any other text is stored as
    // it is; either case sets g.ui_changed.
    target = strcmp(v, "-") == 0 ? std::string() : std::string(v);
    g.ui_changed = true;
}

void apply_user_fields() {
    apply_one("uvar1", xu.uvar1);
    apply_one("uvar2", xu.uvar2);
    apply_one("uvar3", xu.uvar3);
    apply_one("uvar4", xu.uvar4);
    apply_one("uaddress", xu.uaddress);
}
