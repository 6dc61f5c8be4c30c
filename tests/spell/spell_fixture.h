// A logged-in user with a small word list and templates that show what the
// spelling tests look at.
#pragma once

#include "account/user_pages_fixture.h"
#include "quillpad/spell/spell.h"

using test_files::exists;
using test_files::read_file;
using test_files::write_file;

class SpellTest : public acct_test::UserPages {
protected:
    void SetUp() override {
        UserPages::SetUp();
        write_file(tdir + "/words.dat",
                   "the cat sat on mat\nquick brown fox jumps over lazy dog\nhello world message text and with\n"
                   "then they tea ten\n");
        put_tpl("sp_show", "SHOW n=%%nwrong%% msg=[%%msg%%]\n%%spell_list%%\nEND");
        put_tpl("sp_fix", "FIX %%wordi%% [%%word%%] [%%list_alt%%]");
        put_tpl("sp_edit", "EDIT [%%spelledit%%]");
        put_tpl("send", "SEND to=[%%a_from%%] subj=[%%h_subject%%] cc=[%%h_cc%%] bcc=[%%h_bcc%%] reply=[%%reply%%] "
                        "att=[%%prev_attach%%|%%prev_attach2%%] body=[%%spell_body%%]");
        put_tpl("fwdedit", "FWDEDIT body=[%%spell_body%%]");
        spell_store_reset();
        spell_check_reset();
    }
    void TearDown() override {
        spell_store_reset();
        spell_check_reset();
        UserPages::TearDown();
    }
    // Another request: nothing of the check or the word lists loaded yet.
    void next_request() {
        UserPages::next_request();
        spell_store_reset();
        spell_check_reset();
    }
};
