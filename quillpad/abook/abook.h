// Address books: the user's named personal books ("<name>.abk" in the user
// directory) and the public group books other users publish
// ("public_<name>.abk" in their directories). A book is text, one entry a
// line: alias "=" value, or a line that is both; a value holding a comma is
// a group of addresses. Books are read once per request into a cache.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t ABOOK_NAME_MAX = 100;   // characters of a book name
inline constexpr int ABOOK_CACHE_MAX = 20;      // books of each kind held per request
inline constexpr int ABOOK_LINES_MAX = 10000;   // lines a stored book keeps
inline constexpr int RECENT_SORT_PASSES = 200;  // passes of the recent-address sort

struct AbookState {
    std::map<std::string, std::string> books;   // personal books by path
    std::map<std::string, std::string> gbooks;  // group books by path
};
extern AbookState abooks;

// Text of a personal book; empty on any failure. A book that does not exist
// yet is created empty.
std::string addr_book(std::string_view name);
// Text of a group book named "user/book" (or "user/public_book").
std::string gaddr_book(std::string_view ref);
// Path of the group book a reference names; empty when the reference is bad.
std::string gaddr_book_path(std::string_view ref);
// Checks comma-separated group references: empty when every book opens,
// else a text naming the first problem.
std::string gaddr_book_check(std::string_view refs);
// The value of the first entry named alias, personal books first (in
// addr_books order), then group books; false when there is none.
bool abook_find(std::string_view alias, std::string& value);
// Stores a book's text sorted; 1 on success or when nothing changed.
int addr_book_write(std::string_view name, std::string_view text);
// Lines without the empty ones, at most 10000, sorted without regard to case
// unless the user keeps books unsorted; each followed by "\n".
std::string addr_book_sort(std::string_view text);
// Removes a book's file; 1 when removed.
int abook_del(std::string_view name);
// The items of a comma-separated list of book names or group references,
// leading blanks skipped, empty items left out.
std::vector<std::string> abook_list_items(std::string_view list);
// A book name as commands accept it: no "/", "\", ":", ",", ".", "'" or
// double quote.
bool abook_name_ok(std::string_view name);

// Pick lists for the pages: "addr_books"/"addr_booksa" (book selection),
// "topick" (recent addresses), "tolist" (recipients).
void abooks_picklist();
void topick();
void user_picklist();
// A pick list of supervised accounts into `var`.
void laddr_picklist(const char* var, const std::string& list);
// Sorts the recent-address ring unless the user keeps it unsorted.
void sort_tolist();

// Forget the cache (tests run several requests in one process).
void abook_reset();
