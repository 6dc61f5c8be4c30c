// Replacing a whole file so that a reader sees either the old or the new
// contents, never a half-written file: write a temporary file beside it,
// then rename it over the old one.
#pragma once

#include <string>
#include <string_view>

// Writes data to tmp_path (created with mode 0600, truncated) and renames
// it to path. On failure the temporary file is removed, the old file is
// left as it was, errno tells why, and 0 is returned.
int file_replace(const std::string& path, const std::string& tmp_path, std::string_view data);
