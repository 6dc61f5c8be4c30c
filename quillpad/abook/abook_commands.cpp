// The address page: showing, editing, storing and deleting books, the
// recent addresses and the automatic-collection options.
#include <string>
#include <vector>

#include "lib/nhash.h"
#include "quillpad/abook/abook.h"
#include "quillpad/account/session.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/request_proof.h"
#include "quillpad/request/state.h"
#include "quillpad/template/sections.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

// A value stored in the user data file: a line break would start a line of
// its own there.
std::string no_controls(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}

std::string first_book() {
    const std::string& list = xu.addr_books;
    return list.substr(0, list.find(','));
}

// The page variables of the address page, then the page.
int show_pick(const std::string& edit) {
    abooks_picklist();
    topick();
    user_picklist();
    user_editlist();
    var_set("abook_edit", value_encode(edit));
    var_set("gaddr_books", value_encode(xu.gaddr_books));
    return tpl_show("pick");
}

// The book name of the field "abook_edit", checked: a refused name is
// reported and gives an empty name.
std::string book_field(bool check_length) {
    std::string name = form_find("abook_edit");
    if (!abook_name_ok(name)) {
        f_error(lang_get("Invalid address book name %s"), name.c_str());
        return {};
    }
    if (check_length && name.size() > ABOOK_NAME_MAX) {
        f_error(lang_get("Address book name too long %s"), std::string(name.substr(0, ABOOK_NAME_MAX)).c_str());
        return {};
    }
    makenice2(name);
    return name;
}

// Puts the book first in the list (a substring match counts as present,
// as the stored lists have always been read).
void move_to_front(const std::string& name) {
    std::string& list = xu.addr_books;
    size_t at = list.find(name);
    if (at == std::string::npos) {
        list = name + "," + list;
    } else if (at > 0) {
        size_t cut = at - 1;  // the comma before it
        size_t end = at + name.size();
        if (end < list.size() && list[end] == ',') end++;
        list.erase(cut, end - cut);
        if (!list.empty() && list.back() == ',') list.pop_back();
        list = name + "," + list;
    }
    while (!list.empty() && list.back() == ',') list.pop_back();
}

}  // namespace

void tpl_show_abook(const char* book) {
    // The variable holds the name HTML-encoded; the book's own text is
    // encoded for the page here.
    std::string name = book ? book : "";
    std::string raw;
    for (size_t i = 0; i < name.size(); i++) {
        if (name.compare(i, 5, "&amp;") == 0) {
            raw += '&';
            i += 4;
        } else {
            raw += name[i];
        }
    }
    if (!abook_name_ok(raw)) return;
    tpl_write(value_encode(addr_book(raw)));
}

int f_pick() {
    if (!user_checkauth()) return 0;
    if (const char* only = nform_find("abook_only")) {
        if (!request_proven()) return 0;
        std::string name = only;
        if (name == lang_get("(none)")) name.clear();
        if (abook_name_ok(name)) {
            xu.abook_only = name;
            g.ui_changed = true;
        }
    }
    return show_pick(first_book());
}

int f_edit_abook() {
    if (!user_checkauth()) return 0;
    return show_pick(book_field(true));
}

int f_del_abook() {
    if (!user_checkauth()) return 0;
    if (!request_proven()) return 0;
    std::string name = book_field(false);
    if (!xu.addr_books.empty() && !name.empty()) {
        std::string rebuilt;
        size_t pos = 0;
        const std::string list = xu.addr_books;
        while (pos <= list.size()) {
            size_t comma = list.find(',', pos);
            std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (!item.empty() && item != name) rebuilt += item + ",";
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        if (!rebuilt.empty()) rebuilt.pop_back();
        xu.addr_books = rebuilt;
        abook_del(name);
        g.ui_changed = true;
    }
    user_write();
    return show_pick(first_book());
}

int r_pick() {
    if (!user_checkauth()) return 0;
    if (!request_proven()) return 0;
    g.ui_changed = true;
    if (const char* refs = nform_find("gaddr_books")) {
        std::string problem = gaddr_book_check(refs);
        if (!problem.empty())
            f_error(lang_get("Can't open global address book %s"), problem.c_str());
        else
            xu.gaddr_books = no_controls(refs);
    }
    if (nform_find("toedit")) {
        user_clear();
        for (const std::string& line : form_lines("toedit")) user_addfrom(1, line);
    }
    xu.xautoadd = form_true("autoadd");
    xu.xautoadda = form_true("autoadda");
    if (xu.xautoadda) {
        std::string book = form_find("add_book");
        if (book == "(none)" || book == lang_get("(none)")) xu.xautoadda = 0;
        else if (abook_name_ok(book)) xu.xadd_book = book;
    }

    std::string name = book_field(true);
    std::string text = form_find("abook");
    if (!text.empty() && name.empty() && !*form_find("abook_edit")) {
        imsg("No address book name specified using main\n");
        name = lang_get("main");
        makenice2(name);
    }
    if (!name.empty()) {
        if (xu.addr_books.empty()) xu.addr_books = name;
        if (addr_book_write(name, text)) move_to_front(name);
    }
    user_write();
    xu.xfolder = 0;
    const char* page = form_find("page");
    if (!*page) return f_list();
    return show_pick(name.empty() ? first_book() : name);
}
