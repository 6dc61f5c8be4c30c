// What a folder command did, said on the next page (variable `done_msg`):
// "2 messages moved to Projects", "No new mail". The texts go through the
// language file; folder names are raw text, encoded where the page writes them.
#pragma once

#include <string>

void say_done(const std::string& text);
// A text of the language file with one or two names ("Folder %s created").
void say_names_done(const char* english, const std::string& a, const std::string& b = "");
// "%d messages <what> %s" with the one-message form for n == 1; nothing for
// n == 0. A text without the name simply leaves it out.
void say_count_done(int n, const char* one, const char* many, const std::string& name);
