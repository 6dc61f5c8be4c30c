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

// What every form of the reference says about the file before its table:
// where it is looked for (the order ini_read follows) and how it is written.
constexpr const char* kPlaces =
    "The file is named after the name the program runs under, its root name: `quillpad.ini`\n"
    "for `/usr/lib/cgi-bin/quillpad`, `mail.ini` for a copy or link named `mail`. The first\n"
    "of these that exists is read: `<root>.ini` beside the program, `<root>.ini` in the\n"
    "current directory, `/etc/<root>.ini`, and `/etc/<root>/<root>.ini` (where the Debian\n"
    "package keeps it).\n";
constexpr const char* kFormat =
    "The settings file holds one setting per line: the key, a blank, the value. Keys are\n"
    "case-insensitive; a line starting with `#` is a comment; an unknown key is logged and\n"
    "skipped. Lines between `vhost NAME` and `vend` apply only to the virtual host NAME\n"
    "(written in lower case). A boolean is on when its value is `true` (any case) or `1`.\n"
    "The default is what a key means when the file does not give it; `-` is none.\n";

// Text for a manual page: backslashes escaped, `code` in bold, and a line
// that would start with "." or "'" kept from being read as a request.
std::string roff(std::string_view s) {
    std::string out;
    bool bold = false, line_start = true;
    for (char c : s) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        line_start = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '`')
            out += (bold = !bold) ? "\\fB" : "\\fR";
        else
            out += c;
    }
    if (bold) out += "\\fR";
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
        "\n";
    out += kPlaces;
    out += "\n";
    out += kFormat;
    out +=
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

std::string settings_man() {
    std::string out =
        ".TH QUILLPAD.INI 5 \"\" \"Quillpad\" \"Quillpad\"\n"
        ".SH NAME\n"
        "quillpad.ini \\- settings file of the Quillpad web mail gateway\n"
        ".SH SYNOPSIS\n"
        ".I /etc/quillpad/quillpad.ini\n"
        ".SH DESCRIPTION\n";
    out += roff(kPlaces);
    out += ".PP\n";
    out += roff(kFormat);
    out += ".SH SETTINGS\n";
    for (int i = 0; i < I_LAST; i++) {
        out += ".TP\n\\fB" + roff(ini_names[i]) + "\\fR";
        if (*ini_default(i)) out += " (default: " + roff(ini_default(i)) + ")";
        out += "\n" + roff(ini_description(i)) + "\n";
    }
    out +=
        ".SH SEE ALSO\n"
        ".BR qpwhere (8)\n";
    return out;
}
