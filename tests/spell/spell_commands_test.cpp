// The spelling commands as a user goes through a check: start it from the
// compose form, get suggestions, replace words, edit the own word list,
// return to the compose form; and the requests that must be refused.
#include <stdio.h>
#include <stdlib.h>

#include <functional>

#include "quillpad/account/filelock.h"
#include "quillpad/request/handlers.h"
#include "spell_fixture.h"

namespace {

// Three words are unknown to the fixture's list: "Teh" at 0, "teh" at 15 and "wolrd" at 30 (the
// first line and its newline take 24 characters, "Hello " 6 more).
const char* kText = "Teh cat sat on teh mat.\nHello wolrd";

class SpellCommandsTest : public SpellTest {
protected:
    // The compose form's fields for a check of kText.
    void start() {
        // The subject is a MIME encoded word. The done page shows it decoded as "Téh plan".
        fields({{"message", kText}, {"to", "bob@example.org"}, {"subject", "=?UTF-8?B?VMOpaCBwbGFu?="},
                {"cc", "carol@example.org"}, {"copyself", "on"}, {"addsig", "on"}});
    }
};

TEST_F(SpellCommandsTest, CheckStoresTheMessageAndShowsTheUnknownWords) {
    start();
    std::string out = page([] { EXPECT_EQ(r_spell_check(), 1); });
    EXPECT_NE(out.find("SHOW n=3"), std::string::npos) << out;
    EXPECT_NE(out.find("wordi=0&amp;fld=0\">Teh</a> cat sat on <a "), std::string::npos) << out;
    EXPECT_NE(out.find("wordi=2&amp;fld=0\">wolrd</a>"), std::string::npos) << out;
    EXPECT_EQ(user_file_text("spell.msg"), std::string(kText) + "\n");
    std::string dat = user_file_text("spell.dat");
    EXPECT_NE(dat.find("to bob@example.org\ncc carol@example.org\n"), std::string::npos) << dat;
    EXPECT_NE(dat.find("word 0 0 Teh\nword 1 15 teh\nword 2 30 wolrd\n"), std::string::npos) << dat;
    // spell.dat must be readable only by its owner.
    EXPECT_EQ(test_files::mode_of(dir() + "/spell.dat"), 0600);
    // The compose options come back with the corrected text.
    EXPECT_EQ(xu.xcopyself, 1);
    EXPECT_EQ(xu.xaddsig, 1);
    // No autocc field is sent, so it stays 0 while the options that were sent come back as 1.
    EXPECT_EQ(xu.xautocc, 0);
    EXPECT_EQ(xu.g_sw_shown, 1);
}

TEST_F(SpellCommandsTest, KnownWordsGiveNoWordLines) {
    // "3rd" starts with a digit and leaves "rd", which is too short, as are "a" and "ok"; every
    // other word is in the list.
    fields({{"message", "The quick brown fox (3rd) jumps over a lazy dog: ok"}});
    std::string out = page([] { r_spell_check(); });
    EXPECT_NE(out.find("SHOW n=0"), std::string::npos) << out;
    EXPECT_EQ(user_file_text("spell.dat").find("word "), std::string::npos);
}

TEST_F(SpellCommandsTest, TooManyUnknownWordsStopTheCheck) {
    std::string text;
    // 1000 distinct unknown words go over the limit, so the check fails before any state is
    // written.
    for (int i = 0; i < 1000; i++) text += "zz" + std::to_string(i) + "q ";
    fields({{"message", text}});
    EXPECT_EQ(r_spell_check(), 0);
    EXPECT_NE(std::string(f_error_text()).find("Message to long to spell check"), std::string::npos);
    EXPECT_FALSE(user_has("spell.dat"));
}

TEST_F(SpellCommandsTest, SuggestionsForOneWord) {
    start();
    page([] { r_spell_check(); });
    // Index 2 asks for "wolrd". An index of 2000 lies above 999 and falls back to word 0; its
    // bucket "te" gives ten, tea and text.
    for (const char* wordi : {"2", "2000"}) {
        next_request();
        fields({{"wordi", wordi}});
        std::string out = page([] { EXPECT_EQ(f_spell_fix(), 1); });
        if (std::string(wordi) == "2")
            EXPECT_NE(out.find("FIX 2 [wolrd] [<option>world]"), std::string::npos) << out;
        else  // above 999: the first word
            EXPECT_NE(out.find("FIX 0 [Teh] [<option>ten</option>\n<option value=\"tea\">tea</option>\n"
                               "<option value=\"text\">text]"),
                      std::string::npos)
                << out;
    }
    next_request();
    // With the separator set to "||", the single suggestion for wolrd appears without the option
    // markup seen above.
    ini_set(I_SEPARATOR, "||");
    fields({{"wordi", "2"}});
    EXPECT_NE(page([] { f_spell_fix(); }).find("[world]"), std::string::npos);
}

TEST_F(SpellCommandsTest, ReplacingWordsMovesTheLaterLinks) {
    start();
    page([] { r_spell_check(); });
    next_request();
    // The replacement keeps the capital of the old word ("Teh" becomes "The"), which leaves two
    // unknown words.
    fields({{"wordi", "0"}, {"spell_value", "the"}});
    std::string out = page([] { EXPECT_EQ(r_spell_set(), 1); });
    // A corrected word is no longer a link; the capital is kept.
    EXPECT_NE(out.find("SHOW n=2"), std::string::npos) << out;
    EXPECT_NE(out.find("\nThe cat sat on <a "), std::string::npos) << out;
    next_request();
    // "teh" (3 characters) becomes "the most wonderful" (18), so wolrd moves from 30 to 45; the
    // new text stays a link under index 1.
    fields({{"wordi", "1"}, {"altword", "the most wonderful"}});
    out = page([] { EXPECT_EQ(r_spell_alt(), 1); });
    EXPECT_NE(out.find("The cat sat on <a href=\"/cgi/qp?cmd=spell_fix&amp;utoken=alice@pop.example.org_abc&amp;"
                       "wordi=1&amp;fld=0\">the most wonderful</a> mat.\nHello <a "),
              std::string::npos)
        << out;
    EXPECT_EQ(user_file_text("spell.msg"), "The cat sat on the most wonderful mat.\nHello wolrd\n");
    EXPECT_NE(user_file_text("spell.dat").find("word 2 45 wolrd\n"), std::string::npos);
    // A later request finds the word where the link says.
    next_request();
    fields({{"wordi", "2"}});
    EXPECT_NE(page([] { f_spell_fix(); }).find("FIX 2 [wolrd]"), std::string::npos);
}

TEST_F(SpellCommandsTest, OwnWordListAddEditSave) {
    start();
    page([] { r_spell_check(); });
    next_request();
    // Adding a word writes words.usr and counts it as known for this check at once.
    fields({{"spell_value", "wolrd"}});
    std::string out = page([] { EXPECT_EQ(r_spell_add(), 1); });
    EXPECT_NE(out.find("SHOW n=2"), std::string::npos) << out;  // wolrd is known now
    EXPECT_EQ(user_file_text("words.usr"), "wolrd\n");
    next_request();
    // Words are joined by blanks over a few lines, and the markup line is encoded so that it
    // cannot close the textarea.
    write_file(dir() + "/words.usr", "one two\nthree four five\n</textarea><script>x</script>\n");
    out = page([] { EXPECT_EQ(r_spell_edit(), 1); });
    EXPECT_NE(out.find("EDIT [one two three four\nfive &lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;\n]"),
              std::string::npos)
        << out;
    next_request();
    // Saving splits on commas, semicolons, blanks, tabs and line ends, writes one word per line
    // with case kept, and replaces any earlier list. "teh" now covers both "Teh" and "teh"; wolrd
    // is unknown again.
    fields({{"spelledit", "Alpha, beta;gamma\r\n\tdelta  teh"}});
    out = page([] { EXPECT_EQ(r_spell_save(), 1); });
    EXPECT_EQ(user_file_text("words.usr"), "Alpha\nbeta\ngamma\ndelta\nteh\n");
    EXPECT_NE(out.find("SHOW n=1"), std::string::npos) << out;  // only wolrd is left
}

TEST_F(SpellCommandsTest, OwnWordListHasABound) {
    // A list that reaches SPELL_USER_LIST_MAX characters is refused and no file is written.
    fields({{"spelledit", std::string(SPELL_USER_LIST_MAX, 'a')}});
    EXPECT_EQ(r_spell_save(), 0);
    EXPECT_FALSE(user_has("words.usr"));
    next_request();
    // The file already holds SPELL_USER_LIST_MAX - 2 bytes, so "word" plus its newline does not
    // fit.
    write_file(dir() + "/words.usr", std::string(SPELL_USER_LIST_MAX - 3, 'a') + "\n");
    fields({{"spell_value", "word"}});
    EXPECT_EQ(r_spell_add(), 0);
    EXPECT_NE(std::string(f_error_text()).find("word list is full"), std::string::npos);
}

TEST_F(SpellCommandsTest, DoneRestoresTheComposeFormAndEndsTheCheck) {
    start();
    page([] { r_spell_check(); });
    next_request();
    fields({{"wordi", "0"}, {"spell_value", "the"}});
    page([] { r_spell_set(); });
    next_request();
    fields({});
    // With no form fields, the compose form is rebuilt from spell.dat and spell.msg; both files
    // are removed afterwards.
    std::string out = page([] { EXPECT_EQ(r_spell_done(), 1); });
    EXPECT_NE(out.find("SEND to=[bob@example.org] subj=[Téh plan] cc=[carol@example.org]"), std::string::npos)
        << out;
    EXPECT_NE(out.find("body=[The cat sat on teh mat.\nHello wolrd]"), std::string::npos) << out;
    EXPECT_FALSE(user_has("spell.dat"));
    EXPECT_FALSE(user_has("spell.msg"));
    // A forward being edited goes back to its own form, though the links
    // between cannot carry the field.
    next_request();
    // The fwdedit field is sent only with the check, yet done still returns to the forward form,
    // so the check's state must keep it.
    fields({{"message", "x"}, {"fwdedit", "checked"}});
    page([] { r_spell_check(); });
    next_request();
    fields({});
    EXPECT_NE(page([] { r_spell_done(); }).find("FWDEDIT"), std::string::npos);
}

// Markup in any stored field or in the text reaches the compose form only
// as text.
TEST_F(SpellCommandsTest, HostileFieldsAreEncodedOnTheForms) {
    fields({{"message", "<script>alert(1)</script> teh"}, {"to", "\"><script>x</script>"},
            {"subject", "<img src=x onerror=y>"}});
    std::string out = page([] { r_spell_check(); });
    EXPECT_EQ(out.find("<script>"), std::string::npos) << out;
    next_request();
    fields({});
    out = page([] { r_spell_done(); });
    EXPECT_EQ(out.find("<script>"), std::string::npos) << out;
    EXPECT_EQ(out.find("<img"), std::string::npos) << out;
}

// Every command that changes a file needs the page's token in the request:
// a cookie alone (what another site's form gets sent with) is refused.
TEST_F(SpellCommandsTest, ChangesWithoutTheRequestTokenAreRefused) {
    start();
    page([] { r_spell_check(); });
    // Snapshots taken so that each refused command can be shown to leave both files unchanged.
    const std::string msg = user_file_text("spell.msg"), dat = user_file_text("spell.dat");
    struct {
        const char* name;
        std::function<int()> run;
    } cases[] = {
        {"spell_check", r_spell_check}, {"spell_set", r_spell_set}, {"spell_alt", r_spell_alt},
        {"spell_add", r_spell_add},     {"spell_save", r_spell_save}, {"spell_done", r_spell_done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        next_request();
        // Every field that any of the commands could use is sent, so the missing token is the only
        // reason left for a refusal.
        fields({{"message", "changed"}, {"wordi", "0"}, {"spell_value", "the"}, {"altword", "the"},
                {"spelledit", "x"}},
               false);
        std::string out = page([&] { EXPECT_EQ(c.run(), 0); });
        EXPECT_EQ(out, "");
        EXPECT_NE(std::string(f_error_text()), "");
        EXPECT_EQ(user_file_text("spell.msg"), msg);
        EXPECT_EQ(user_file_text("spell.dat"), dat);
        EXPECT_FALSE(user_has("words.usr"));
    }
}

TEST_F(SpellCommandsTest, ReadOnlyRequestsChangeNothing) {
    // The user's lock is set to read-only. It is reset afterwards so that the next test starts
    // with a writable lock.
    ulock.read_only = true;
    start();
    EXPECT_EQ(r_spell_check(), 0);
    EXPECT_NE(std::string(f_error_text()).find("Server busy"), std::string::npos);
    EXPECT_FALSE(user_has("spell.dat"));
    ulock.read_only = false;
}

TEST_F(SpellCommandsTest, MissingCheckFilesOrWordList) {
    // Asking for suggestions before any check has run fails on reading spell.msg.
    fields({{"wordi", "0"}});
    EXPECT_EQ(f_spell_fix(), 0);
    EXPECT_NE(std::string(f_error_text()).find("Could not read (spell.msg)"), std::string::npos);
    next_request();
    // Without the main word list the check cannot start.
    remove((tdir + "/words.dat").c_str());
    start();
    EXPECT_EQ(r_spell_check(), 0);
    EXPECT_NE(std::string(f_error_text()).find("Could not init spell checker"), std::string::npos);
}

// Attachments cannot ride through the check: the user is told, and the
// uploaded files are removed.
TEST_F(SpellCommandsTest, UploadsAreRemovedWithAWarning) {
    // The upload is written to the temporary area set here, and its path is found with
    // attach_fname(0).
    ini_set(I_TEMP_AREA, root.c_str());
    std::string body =
        "--XYZ\r\nContent-Disposition: form-data; name=\"utoken\"\r\n\r\n" + g.rutoken +
        "\r\n--XYZ\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nteh cat\r\n"
        "--XYZ\r\nContent-Disposition: form-data; name=\"attach\"; filename=\"plan.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\nsecret plan\r\n--XYZ--\r\n";
    FILE* in = tmpfile();
    fwrite(body.data(), 1, body.size(), in);
    rewind(in);
    g.input = in;
    // form_get reads the multipart body from g.input using these variables. They are unset
    // afterwards so that later requests are not read as multipart.
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=XYZ", 1);
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    form_get();
    unsetenv("CONTENT_TYPE");
    unsetenv("CONTENT_LENGTH");
    g.input = nullptr;
    fclose(in);
    std::string upload = attach_fname(0);
    ASSERT_TRUE(exists(upload));
    std::string out = page([] { EXPECT_EQ(r_spell_check(), 1); });
    EXPECT_NE(out.find("msg=[You must re-enter attachment fields after doing spell check]"), std::string::npos)
        << out;
    EXPECT_FALSE(exists(upload));
    // The upload's name is kept in attach slot 0, so done can show it on the compose form even
    // though the file is gone.
    EXPECT_NE(user_file_text("spell.dat").find("attach 0 plan.txt\n"), std::string::npos);
    next_request();
    fields({});
    EXPECT_NE(page([] { r_spell_done(); }).find("att=[plan.txt|]"), std::string::npos);
}

}  // namespace
