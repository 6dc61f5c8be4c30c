// A work area with one logged-in user, a small word list and templates that
// show what the spelling tests look at.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "account/account_fixture.h"
#include "common/capture.h"
#include "quillpad/account/session.h"
#include "quillpad/request/encode.h"
#include "quillpad/spell/spell.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

using test_files::exists;
using test_files::read_file;
using test_files::write_file;

class SpellTest : public acct_test::WorkArea {
protected:
    std::string tdir;

    void SetUp() override {
        WorkArea::SetUp();
        tdir = root + "/tpl";
        std::filesystem::create_directories(tdir);
        ini_set(I_TEMPLATES, tdir.c_str());
        write_file(tdir + "/words.dat",
                   "the cat sat on mat\nquick brown fox jumps over lazy dog\nhello world message text and with\n"
                   "then they tea ten\n");
        put_tpl("sp_show", "SHOW n=%%nwrong%% msg=[%%msg%%]\n%%spell_list%%\nEND");
        put_tpl("sp_fix", "FIX %%wordi%% [%%word%%] [%%list_alt%%]");
        put_tpl("sp_edit", "EDIT [%%spelledit%%]");
        put_tpl("send", "SEND to=[%%a_from%%] subj=[%%h_subject%%] cc=[%%h_cc%%] bcc=[%%h_bcc%%] reply=[%%reply%%] "
                        "att=[%%prev_attach%%|%%prev_attach2%%] body=[%%spell_body%%]");
        put_tpl("fwdedit", "FWDEDIT body=[%%spell_body%%]");
        var_clear();
        tpl = TplState{};
        g = RequestState{};
        g.contdone = true;
        g.path_script = "/cgi/qp";
        g.rutoken = login + "_abc";
        enc = EncodeState{};
        session_reset();
        sess.checked = 1;  // a valid session
        spell_store_reset();
        spell_check_reset();
        fill_user();
        create_dir(dir() + "/");
    }
    void TearDown() override {
        spell_store_reset();
        spell_check_reset();
        WorkArea::TearDown();
    }

    void put_tpl(const std::string& name, const std::string& text) { write_file(tdir + "/" + name + ".tpl", text); }
    std::string user_file_text(const char* name) { return read_file(dir() + "/" + name); }
    bool user_has(const char* name) { return exists(dir() + "/" + name); }

    // A request's fields; "utoken" is the proof that it came from the
    // user's own page.
    void fields(std::initializer_list<std::pair<const char*, std::string>> pairs, bool proven = true) {
        if (proven) form_put("utoken", g.rutoken.c_str());
        for (const auto& [name, value] : pairs) form_put(name, value.c_str());
    }
    // A new request of the same user: fresh tables, nothing loaded yet.
    void next_request() {
        cgi_reset_for_tests();
        var_clear();
        tpl = TplState{};
        spell_store_reset();
        spell_check_reset();
        qlog.etext.clear();
        g.ui_changed = false;
    }
    template <class F>
    std::string page(F&& run) {
        return captured_page(std::forward<F>(run));
    }
};
