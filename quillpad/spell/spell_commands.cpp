// The spelling commands: start a check from the compose form, offer
// suggestions for one word, replace it, edit the user's word list, and go
// back to the compose form with the corrected text.
#include "quillpad/spell/spell_commands.h"

#include <unistd.h>

#include <cstdlib>

#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/compose.h"
#include "quillpad/spell/spell.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// A command that changes the user's files needs the request's proof that
// it comes from the user's own page, and the user's lock.
bool may_change() {
    if (!request_proven()) return false;
    if (ulock.read_only) {
        f_error("%s", lang_get("Server busy, please try again."));
        return false;
    }
    return true;
}

// The field "wordi": the number of a word of the check.
int word_number() {
    long n = atol(form_find("wordi"));
    if (n > SPELL_READ_STOP) {
        imsg("w value to large");
        n = 0;
    }
    return n < 0 ? 0 : static_cast<int>(n);
}

int start_check() {
    if (!spell_load()) return 0;
    SpellCheck c;
    c.text = form_find("message");
    const std::pair<const char*, std::string*> fields[] = {
        {"to", &c.to}, {"cc", &c.cc}, {"bcc", &c.bcc}, {"reply", &c.reply}, {"subject", &c.subject}, {"pgpto", &c.pgpto},
    };
    for (const auto& [name, value] : fields) *value = std::string(form_find(name)).substr(0, SPELL_FIELD_MAX);
    if (*form_find("fwdedit")) c.fwdedit = "checked";
    bool attachments = false;
    for (int i = 0; i < SPELL_ATTACH; i++) {
        c.attach[i] = std::string(attach_name(i)).substr(0, SPELL_FIELD_MAX);
        attachments |= !c.attach[i].empty();
    }
    size_t pos = 0;
    while (auto w = spell_next_word(c.text, pos)) {
        if (spell_find(w->word)) continue;
        // Reading a check back stops at entry 999, so a check never holds more.
        if (static_cast<int>(c.words.size()) >= SPELL_READ_STOP) {
            f_error("%s", lang_get("Message to long to spell check"));
            return 0;
        }
        c.words.push_back(SpellWord{static_cast<long>(w->at), std::string(w->word)});
    }
    c.loaded = true;
    scheck = std::move(c);
    if (!spell_write_msg() || !spell_write_dat()) return 0;
    if (attachments) var_set("msg", lang_get("You must re-enter attachment fields after doing spell check"));
    // The send options come back checked on the compose form.
    xu.xautocc = form_true("send_autocc");
    xu.xcopyself = form_true("copyself");
    xu.xaddsig = form_true("addsig");
    g.ui_changed = true;
    return r_spell_show();
}

// Replaces the chosen word by the value of a field, then shows the check.
int replace_word(const char* field) {
    if (!may_change() || !read_spell()) return 0;
    const char* value = nform_find(field);
    if (!value) {
        imsg("spell_change: val=NULL");
    } else if (spell_change(word_number(), value) == 0) {
        return 0;
    }
    return r_spell_show();
}

}  // namespace

int r_spell_check() {
    int ok = may_change() && start_check();
    // Uploads are not kept across the check: the user attaches them again
    // on the compose form that the check ends with.
    remove_uploads();
    return ok;
}

int f_spell_fix() {
    int n = word_number();
    if (!spell_load() || !read_spell()) return 0;
    if (n >= static_cast<int>(scheck.words.size())) return r_spell_show();
    const std::string& word = scheck.words[n].word;
    const bool bare = *wm_ini_get(I_SEPARATOR) != '\0';
    std::string list;
    for (const std::string& s : spell_similar(word)) {
        std::string e = value_encode(s);
        std::string item = list.empty() ? (bare ? e : "<option>" + e) : "</option>\n<option value=\"" + e + "\">" + e;
        if (list.size() + item.size() > 511) break;
        list += item;
    }
    var_set("list_alt", list);
    var_set("wordi", std::to_string(n));
    var_set("word", value_encode(word));
    spell_page_shown();
    return tpl_show("sp_fix");
}

int r_spell_set() { return replace_word("spell_value"); }
int r_spell_alt() { return replace_word("altword"); }

int r_spell_add() {
    if (!may_change() || !spell_user_add(form_find("spell_value"))) return 0;
    return r_spell_show();
}

int r_spell_edit() {
    var_set("spelledit", spell_encode_text(spell_user_words_text()));
    spell_page_shown();
    return tpl_show("sp_edit");
}

int r_spell_save() {
    if (!may_change() || !spell_user_save(form_find("spelledit"))) return 0;
    return r_spell_show();
}

int r_spell_done() {
    if (!may_change() || !read_spell()) return 0;
    const SpellCheck& c = scheck;
    compose_page_vars();
    var_set("h_subject", value_encode(list_decode_words(c.subject)));
    var_set("h_from", value_encode(list_decode_words(c.to)));
    var_set("a_from", value_encode(addr_list_tidy(c.to)));
    var_set("h_cc", value_encode(c.cc));
    var_set("a_cc", value_encode(c.cc));
    var_set("h_bcc", value_encode(c.bcc));
    var_set("reply", value_encode(c.reply));
    var_set("pgpto", value_encode(c.pgpto));
    var_set("prev_attach", value_encode(c.attach[0]));
    for (int i = 2; i <= SPELL_ATTACH; i++)
        var_set(("prev_attach" + std::to_string(i)).c_str(), value_encode(c.attach[i - 1]));
    // The compose form shows the corrected text as it is, not quoted (on a
    // telephone in a one-line field).
    std::string body = c.text;
    if (g.gwml)
        for (char& ch : body)
            if (ch == '\r' || ch == '\n') ch = ' ';
    var_set("spell_body", spell_encode_text(body));
    var_set("dont_quote", "true");
    int shown = tpl_show(*form_find("fwdedit") || !c.fwdedit.empty() ? "fwdedit" : "send");
    unlink(user_fname("spell.dat").c_str());
    unlink(user_fname("spell.msg").c_str());
    return shown;
}
