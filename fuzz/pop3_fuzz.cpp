// The POP3 server's side of one inbox check: the input is everything the
// server says (greeting, replies to the login, STAT, UIDL or TOP identities,
// TOP headers, LIST sizes, RETR bodies with dot-stuffing, QUIT), served on a
// loopback port one reply per command. The check stores what it fetched in the user's inbox, which
// is read back as the list page would.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/scripted_peer.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/index.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/request/state.h"

namespace {
const std::string kLogin = "alice@127.0.0.1";

void forget() {
    tcp_close();
    user_lock_reset();
    user_data_reset();
    pop_reset();
    fetch_reset();
    fldst = FolderState{};
    fetch_hooks = FetchHooks{};
    net = NetState{};
    xu = UserData{};
    udir = UserDirState{};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case(forget, [&] {
        std::error_code ec;
        std::filesystem::remove_all(fuzz_dir() + "/work", ec);
        ini_set(I_HASH_METHOD, "nhash");
        ini_set(I_LOCK_WAIT, "1");
        ini_set(I_POP_TIMEOUT, "2");
        ini_set(I_POP_RETRY, "0");
        ini_set(I_PORT, std::to_string(shared_peer().port()).c_str());
        // Now and then the settings that change the download.
        if (size % 3 == 1) ini_set(I_SET_STATUS, "true");
        if (size % 5 == 2) ini_set(I_LAST_FIRST, "true");
        udir.current_login = kLogin;
        xu.xuser = kLogin;
        xu.xpop_name[0] = "127.0.0.1";
        xu.xpop_user[0] = "alice";
        xu.xpop_pass[0] = "alicepw";
        xu.xfld_name[0] = "New Mail";
        xu.nxfld = 1;
        xu.xmax_download_msgs = size % 7 == 3 ? 2 : 0;

        shared_peer().serve(std::string(fuzz_view(data, size)), ScriptedPeer::Pace::by_command);
        fetch_account(0);
        pop_close();
        tcp_close();
        shared_peer().finish();

        fldst = FolderState{};
        bool verbose = getenv("QP_FUZZ_VERBOSE") != nullptr;  // to check that seeds reach the download
        if (fld_readxov(0) > 0)
            for (int i = 0; i < fldst.mainidx.num(); i++) {
                std::string_view subject = fld_getrec(i)->get(H_SUBJECT);
                if (verbose) fprintf(stderr, "stored: %.*s\n", static_cast<int>(subject.size()), subject.data());
            }
    });
    return 0;
}
