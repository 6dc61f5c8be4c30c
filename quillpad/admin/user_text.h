// A user.dat as text, for the manager's tools: they change single lines of
// files that belong to other users and keep everything else byte for byte.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "quillpad/admin/admin.h"

// Reads a whole user.dat (bounded); false when it cannot be read.
bool user_text_read(const std::string& path, std::string& out);
// Calls f(key, value, line) for each line (key up to the first blank).
void for_each_user_line(std::string_view text,
                        const std::function<void(std::string_view key, std::string_view value, std::string_view line)>& f);
// The text with the key set (see user_update); counts in `out`. The stored
// line count ("checksum") follows when lines come or go.
std::string update_user_text(std::string_view text, std::string_view key, std::string_view value, bool add,
                             bool blank_only, UserUpdate& out);
// user_update for a caller that already holds the user's lock.
int user_update_locked(const std::string& dir, std::string_view key, std::string_view value, bool add,
                       bool blank_only, UserUpdate& out);
