// Wildcard patterns as the settings use them for lists of users, hosts,
// addresses and folders: "*", "?", "[a-c]", "[^x]", "\" escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// 1 when text matches the pattern (case matters).
int match_wild(std::string_view pattern, std::string_view text);
// Matches value against a comma-separated list of patterns, case folded;
// "!pattern" refuses. The last matching element decides; 0 when none does.
int list_match(std::string_view list, std::string_view value);
// Names of the entries of directory matching wildcard ("." and ".."
// excluded), at most max of them. Returns the count.
int wild_find2(const std::string& directory, std::string_view wildcard, std::vector<std::string>& names,
               size_t max);
// 1 when any entry other than "." and ".." matches.
int wild_find_any(const std::string& directory, std::string_view wildcard);
