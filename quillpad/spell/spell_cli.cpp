// The -spell switch: answers whether words typed one a line are in the
// "words.dat" of the current directory, so a site can try its word list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillpad/request/handlers.h"
#include "quillpad/spell/spell.h"

void spell_cli() {
    std::string error_text;
    if (!spell_init("words.dat", "", error_text)) {
        fputs(error_text.c_str(), stderr);
        exit(1);
    }
    char line[SPELL_USER_LINE + 2];
    for (;;) {
        fputs("Enter word ", stdout);
        fflush(stdout);
        if (!fgets(line, sizeof line, stdin)) break;
        if (!strchr(line, '\n')) {  // the rest of an overlong line is not a word of its own
            int c;
            while ((c = getchar()) != EOF && c != '\n') {
            }
        }
        std::string_view word(line);
        size_t start = word.find_first_not_of(" \t\r\n");
        word = start == std::string_view::npos ? std::string_view() : word.substr(start);
        word = word.substr(0, word.find_last_not_of(" \t\r\n") + 1);
        // Each answer goes out at once: the tool is driven through a pipe.
        fputs(spell_find(word) ? "Right\n" : "Wrong\n", stdout);
        fflush(stdout);
    }
    fputs("\n", stdout);
    fflush(stdout);
    exit(0);
}
