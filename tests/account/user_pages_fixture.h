// A logged-in user with a template directory of the test's own, for tests
// that run a command and look at the page it shows.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "account/account_fixture.h"
#include "common/capture.h"
#include "quillpad/account/session.h"
#include "quillpad/request/encode.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace acct_test {

class UserPages : public WorkArea {
protected:
    std::string tdir;

    void SetUp() override {
        WorkArea::SetUp();
        tdir = root + "/tpl";
        std::filesystem::create_directories(tdir);
        ini_set(I_TEMPLATES, tdir.c_str());
        var_clear();
        tpl = TplState{};
        g = RequestState{};
        g.contdone = true;
        g.path_script = "/cgi/qp";
        g.rutoken = login + "_abc";
        enc = EncodeState{};
        session_reset();
        sess.checked = 1;  // a valid session
        fill_user();
        create_dir(dir() + "/");
    }

    void put_tpl(const std::string& name, const std::string& text) { write_file(tdir + "/" + name + ".tpl", text); }
    std::string user_file_text(const char* name) { return read_file(dir() + "/" + name); }
    bool user_has(const char* name) { return exists(dir() + "/" + name); }

    // A request's fields; "utoken" in them is the proof that the request
    // came from the user's own page (the cookie alone is not).
    void fields(std::initializer_list<std::pair<const char*, std::string>> pairs, bool proven = true) {
        if (proven) form_put("utoken", g.rutoken.c_str());
        for (const auto& [name, value] : pairs) form_put(name, value.c_str());
    }
    // Another request of the same user: fresh request tables and page state.
    void next_request() {
        cgi_reset_for_tests();
        var_clear();
        tpl = TplState{};
        qlog.etext.clear();
        g.ui_changed = false;
    }
    template <class F>
    std::string page(F&& run) {
        return captured_page(std::forward<F>(run));
    }
};

}  // namespace acct_test
