// Option lists of the pages: the user's books, the recent addresses and the
// recipients (recent addresses, the help address, book entries).
#include <cstdlib>
#include <string>
#include <vector>

#include "quillpad/abook/abook.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/message/headers.h"
#include "quillpad/message/rfc2047.h"
#include "quillpad/request/encode.h"
#include "quillpad/template/vars.h"

namespace {

constexpr size_t kEntryText = 40;   // characters of an entry's text
constexpr size_t kBookNameMax = 90; // characters of a book name in the lists

// An option list with its byte budget: `pick_abook_max` entries of 80 bytes.
struct PickList {
    std::string text;
    size_t budget;
    int book_entries = 0;  // book entries added so far (they have their own count)
    int book_max;

    PickList() {
        int max = atoi(wm_ini_get(I_PICK_ABOOK_MAX));
        book_max = max > 0 ? max : 256;
        budget = static_cast<size_t>(book_max) * 80;
        if (*wm_ini_get(I_SEPARATOR) == '\0') text = "<option>";
        text += value_encode(lang_get("(none)"));
    }
    bool full() const { return text.size() + 10 > budget; }
    // One entry: value and text are raw (header form); both are decoded and
    // encoded for the page here.
    void add(std::string_view value, std::string_view shown) {
        if (full()) return;
        std::string v = rfc1522s(value);
        std::string t = h_trim(h_from_trim(rfc1522s(shown)).c_str(), static_cast<int>(kEntryText));
        text += "</option>\n<option value=\"" + value_encode(v) + "\">" + value_encode(t);
    }
};

// The entries of one book: alias (blanks before "=" removed) as the text,
// the address as the value; a group value gives the alias as value, which
// the sending side expands.
void add_book_entries(PickList& p, const std::string& book) {
    size_t pos = 0;
    while (pos < book.size() && p.book_entries < p.book_max && !p.full()) {
        size_t nl = book.find('\n', pos);
        std::string line = book.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? book.size() : nl + 1;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string alias = line, value = line;
        if (size_t eq = line.find('='); eq != std::string::npos) {
            alias = line.substr(0, eq);
            while (!alias.empty() && (alias.back() == ' ' || alias.back() == '\t')) alias.pop_back();
            size_t v = line.find_first_not_of(" \t", eq + 1);
            value = v == std::string::npos ? "" : line.substr(v);
            if (value.find(',') != std::string::npos) value = alias;
        }
        p.add(value, alias);
        p.book_entries++;
    }
}

void add_recent(PickList& p) {
    sort_tolist();
    for (const std::string& a : xu.ufrom)
        if (!a.empty()) p.add(a, a);
}

std::string book_options(const std::string& selected) {
    std::string out;
    if (*wm_ini_get(I_SEPARATOR) == '\0') out = "<option>";
    out += value_encode(lang_get("(none)"));
    for (std::string name : abook_list_items(xu.addr_books)) {
        if (name.size() > kBookNameMax) name.resize(kBookNameMax);
        std::string v = value_encode(name);
        out += std::string(name == selected ? "</option>\n<option selected value=\"" : "</option>\n<option value=\"") + v +
               "\">" + v;
    }
    return out;
}

}  // namespace

void abooks_picklist() {
    if (xu.addr_books.empty()) return;
    var_set("addr_books", book_options(xu.abook_only));
    var_set("addr_booksa", book_options(xu.xadd_book));
    if (!xu.abook_only.empty()) var_set("abook_only", value_encode(xu.abook_only));
}

void topick() {
    PickList p;
    add_recent(p);
    var_set("topick", p.text);
}

void user_picklist() {
    PickList p;
    if (!ini_true(I_NO_PICK_IN_TOLIST)) add_recent(p);
    const char* help = wm_ini_get(I_HELPEMAIL);
    if (*help) p.add(help, help);
    for (const std::string& name : abook_list_items(xu.addr_books)) {
        if (!xu.abook_only.empty() && name != xu.abook_only) continue;
        add_book_entries(p, addr_book(name));
    }
    std::vector<std::string> groups = abook_list_items(xu.gaddr_books);
    if (!groups.empty() && !p.full()) {
        p.text += "</option>\n<option value=\"\">--public--";
        for (const std::string& ref : groups) add_book_entries(p, gaddr_book(ref));
    }
    var_set("tolist", p.text);
}

void laddr_picklist(const char* var, const std::string& list) {
    std::string out = "<option>" + value_encode(lang_get("(select child)"));
    for (const std::string& a : abook_list_items(list)) {
        if (out.size() > 8000 - 200) break;
        std::string v = a.substr(0, 99), t = a.substr(0, kEntryText);
        out += "</option>\n<option value=\"" + value_encode(v) + "\">" + value_encode(t);
    }
    var_set(var, out);
}

void sort_tolist() {
    if (xu.xnosortpick) return;
    // Bubble passes over the filled slots, by byte order; empty slots stay.
    for (int pass = 0; pass < RECENT_SORT_PASSES; pass++) {
        bool swapped = false;
        int prev = -1;
        for (int i = 0; i < MAX_FROM; i++) {
            if (xu.ufrom[static_cast<size_t>(i)].empty()) continue;
            if (prev >= 0 && xu.ufrom[static_cast<size_t>(prev)] > xu.ufrom[static_cast<size_t>(i)]) {
                std::swap(xu.ufrom[static_cast<size_t>(prev)], xu.ufrom[static_cast<size_t>(i)]);
                swapped = true;
            }
            prev = i;
        }
        if (!swapped) break;
    }
}
