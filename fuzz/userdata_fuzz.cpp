// The user data file: "key value" lines into the user's settings, accounts,
// folders, rules, sender lists and stored variables, read under the user's
// lock with its checksum; then the lines it would write back, written and
// read once more.
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"

namespace {
const std::string kLogin = "alice@pop.example.test";

void forget_user() {
    user_lock_reset();
    user_data_reset();
    xu = UserData{};
    udir = UserDirState{};
    g.ui_changed = false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case(forget_user, [&] {
        ini_set(I_HASH_METHOD, "nhash");
        ini_set(I_LOCK_WAIT, "1");
        ini_set(I_USER_PREFIX, "u_");
        udir.current_login = kLogin;
        std::string path = user_file(kLogin);
        create_dir(path);
        fuzz_file(path.substr(fuzz_dir().size() + 1), fuzz_view(data, size));

        xu.xuser = kLogin;
        if (user_getinfo(0, 0)) {
            user_lines();
            g.ui_changed = true;
            user_write();
            forget_user();
            xu.xuser = kLogin;
            user_getinfo(0, 0);
        }
    });
    return 0;
}
