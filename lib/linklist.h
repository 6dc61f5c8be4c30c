// A list of strings with a built-in cursor, for multi-line form fields,
// list-valued template variables, batched network commands and the anti-spam
// assistant's data. The list owns copies of its items.
//
// Usual iteration:
//     list_start(&l);
//     while (const char* s = list_get(&l)) ...
// To drop the item just returned by list_get, call list_remove right after.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>

struct LINK_LIST {
    using Nodes = std::list<std::string>;
    void (*emsg)(const char* text) = nullptr;  // optional error reporter
    Nodes items;
    Nodes::iterator current = items.end();  // next item list_get returns; end() = past the end
    LINK_LIST() = default;
    // A copy is a fresh list with the same items and the cursor at the start.
    LINK_LIST(const LINK_LIST& o) : emsg(o.emsg), items(o.items), current(items.begin()) {}
    LINK_LIST& operator=(const LINK_LIST& o) {
        if (this != &o) {
            emsg = o.emsg;
            items = o.items;
            current = items.begin();
        }
        return *this;
    }
};

// Every operation accepts a null list and then gives 0.
int list_init(LINK_LIST* list, void (*emsg)(const char*) = nullptr);
int list_add(LINK_LIST* list, const char* item);  // null item: 0
int list_add(LINK_LIST* list, std::string_view item);
int list_start(LINK_LIST* list);
// The cursor's item (stable until it is removed), cursor to the next node;
// null at the end.
const char* list_get(LINK_LIST* list);
// The cursor's item, cursor to the previous node; null at the end.
const char* list_get_back(LINK_LIST* list);
// Cursor one step; from past the end to the first (last) node. 1, or -1
// when the cursor falls off.
int list_forward(LINK_LIST* list);
int list_back(LINK_LIST* list);
int list_forward_num(LINK_LIST* list, int n);
int list_back_num(LINK_LIST* list, int n);
// The item at position n counting from 0, or null.
const char* list_get_num(LINK_LIST* list, int n);
// Whether the first (last) node holds exactly this item pointer.
int list_is_first(LINK_LIST* list, const char* item);
int list_is_last(LINK_LIST* list, const char* item);
// Removes the node before the cursor (the item list_get returned last), or
// the last node when the cursor is past the end or on the first node. The
// cursor moves to the node after the removed one.
std::optional<std::string> list_remove(LINK_LIST* list);
std::optional<std::string> list_remove_num(LINK_LIST* list, int n);
// Appends every item of src to dest; the new count, or 0 on failure.
int list_list(LINK_LIST* dest, const LINK_LIST* src);
int list_clear(LINK_LIST* list);
// Same as list_clear: the list owns its items.
int list_clear_dealloc(LINK_LIST* list);
int list_num(const LINK_LIST* list);
// Passes "LIST: " + message to the reporter, if any. 1.
int list_emsg(LINK_LIST* list, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
