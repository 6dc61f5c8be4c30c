// The user's own word list, "words.usr": shown for editing, replaced from
// the edit page, added to one word at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/file_replace.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/request/state.h"
#include "quillpad/spell/spell.h"
#include "quillpad/spell/spell_commands.h"

namespace {

bool is_separator(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Runs of separators are skipped, so no empty pieces are produced: "a,,b" split at "," gives {"a",
// "b"}, and empty or all-separator text gives an empty vector.
std::vector<std::string> split_at(std::string_view text, std::string_view set) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i], set)) i++;
        size_t start = i;
        while (i < text.size() && !is_separator(text[i], set)) i++;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// A file that cannot be stat'ed counts as size 0, so a missing list passes the size check in
// spell_user_add and is then created by open.
long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

int list_full() {
    f_error("%s", lang_get("Your own word list is full"));
    return 0;
}

}  // namespace

std::vector<std::string> spell_split_words(std::string_view text) { return split_at(text, std::string_view(",; \t\r\n", 6)); }

std::string spell_user_words_text() {
    std::string text;
    spell_read_file(user_fname("words.usr"), text, SPELL_USER_LIST_MAX);
    // Four words a line on the edit page (a telephone's one-line field
    // takes them with blanks only).
    std::string out;
    // Only blanks and line ends separate here, so commas in the stored list stay inside the words
    // shown.
    std::vector<std::string> words = split_at(text, std::string_view(" \t\r\n", 4));
    for (size_t i = 0; i < words.size(); i++) {
        // Outside WML, words 0 to 3 share a line and word 4 starts the next one; in WML every
        // separator is a blank.
        if (i > 0) out += (i % 4 == 0 && !g.gwml) ? '\n' : ' ';
        out += words[i];
    }
    if (!out.empty() && !g.gwml) out += '\n';
    return out;
}

int spell_user_add(std::string_view word) {
    // The word is cut to SPELL_USER_LINE and its line ends become blanks, so each call appends
    // exactly one line.
    std::string line(word.substr(0, SPELL_USER_LINE));
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    std::string path = user_fname("words.usr");
    // The +1 counts the newline added below, so the list never grows past SPELL_USER_LIST_MAX.
    if (file_size(path) + static_cast<long>(line.size()) + 1 > static_cast<long>(SPELL_USER_LIST_MAX)) return list_full();
    line += '\n';
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // errno is kept before close, which may overwrite it.
    int saved = errno;
    // A close failure is reported only when the write itself succeeded.
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        f_error(lang_get("Could not append to (%s) (%s) \n"), "words.usr", strerror(saved));
        return 0;
    }
    return 1;
}

int spell_user_save(std::string_view text) {
    std::string data;
    // Words may be separated by commas, semicolons or whitespace in the edited text and are stored
    // one per line.
    for (const std::string& w : spell_split_words(text)) data += w + "\n";
    if (data.size() > SPELL_USER_LIST_MAX) return list_full();
    if (!file_replace(user_fname("words.usr"), user_fname("spell.new"), data)) {
        f_error(lang_get("Cannot write (%s) (%s) \n"), "words.usr", strerror(errno));
        return 0;
    }
    return 1;
}
