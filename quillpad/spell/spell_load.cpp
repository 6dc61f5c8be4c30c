// Loading the word lists for a spelling request: the site's main list from
// the template directory and the user's own list.
#include <unistd.h>

#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/spell/spell.h"
#include "quillpad/template/tpl.h"

std::string spell_main_path() {
    std::string path = file_tpl("words.dat");
    // A template set without a word list of its own uses the main one, as
    // a page missing from a set comes from the main templates.
    if (access(path.c_str(), R_OK) != 0) {
        std::string main_dir = wm_ini_get(I_TEMPLATES);
        if (main_dir != tpl_dir()) {
            if (main_dir.empty() || main_dir.back() != '/') main_dir += '/';
            return main_dir + "words.dat";
        }
    }
    return path;
}

int spell_load() {
    if (sstore.loaded) return 1;
    std::string error_text;
    if (!spell_init(spell_main_path(), user_fname("words.usr"), error_text)) {
        f_error(lang_get("Could not init spell checker (%s) \n"), error_text.c_str());
        return 0;
    }
    sstore.loaded = true;
    imsg("spell: %ld words loaded", sstore.words);
    return 1;
}

void spell_page_shown() {
    xu.g_sw_shown = 1;
    g.ui_changed = true;
}
