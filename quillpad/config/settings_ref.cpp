// The settings reference, made from the key table so that a description can
// never drift from the code that reads the key.
#include "quillpad/config/settings_ref.h"

#include <algorithm>
#include <cstring>

#include "quillpad/config/wm_ini.h"

namespace {

// A default as the text reference shows it: "-" for none, quoted when the
// value holds a blank, so that the line still splits into three fields.
std::string shown_default(const char* d) {
    if (!*d) return "-";
    if (strchr(d, ' ') || strchr(d, '\t')) return std::string("\"") + d + "\"";
    return d;
}

std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// Markdown table cell: a "|" would end the cell.
std::string cell(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string settings_text() {
    size_t key_w = 0, dflt_w = 0;
    for (int i = 0; i < I_LAST; i++) {
        key_w = std::max(key_w, strlen(ini_names[i]));
        dflt_w = std::max(dflt_w, shown_default(ini_default(i)).size());
    }
    std::string out;
    for (int i = 0; i < I_LAST; i++) {
        out += pad(ini_names[i], key_w) + ' ' + pad(shown_default(ini_default(i)), dflt_w) + ' ';
        out += ini_description(i);
        out += '\n';
    }
    return out;
}

std::string settings_markdown() {
    std::string out =
        "# Settings\n"
        "\n"
        "<!-- Made by `quillpad -settings markdown` from quillpad/config/wm_ini_keys.inc;\n"
        "     edit the table there and run `make settings-doc`. -->\n"
        "\n"
        "The settings file holds one setting per line: the key, a blank, the value. Keys are\n"
        "case-insensitive; a line starting with `#` is a comment; an unknown key is logged and\n"
        "skipped. Lines between `vhost NAME` and `vend` apply only to the virtual host NAME\n"
        "(written in lower case). A boolean is on when its value is `true` (any case) or `1`.\n"
        "The default is what a key means when the file does not give it; `-` is none.\n"
        "\n"
        "| Key | Default | Description |\n"
        "|---|---|---|\n";
    for (int i = 0; i < I_LAST; i++) {
        out += "| `" + cell(ini_names[i]) + "` | ";
        out += *ini_default(i) ? "`" + cell(ini_default(i)) + "`" : std::string("-");
        out += " | " + cell(ini_description(i)) + " |\n";
    }
    return out;
}
