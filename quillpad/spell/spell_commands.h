// Steps shared by the spelling commands.
#pragma once

#include <string>
#include <string_view>

// Reads at most max bytes of a file; false when it cannot be opened.
bool spell_read_file(const std::string& path, std::string& out, size_t max);
// Text for a page, HTML-encoded however long it is; line ends kept (as
// "<br/>" in WML).
std::string spell_encode_text(std::string_view raw);
// The user's word list: one word (or line) appended, or the whole list
// replaced by the words of an edited text. 0 after showing an error.
int spell_user_add(std::string_view word);
int spell_user_save(std::string_view text);
