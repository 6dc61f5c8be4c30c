/*
 * Keeps a list of strings with one cursor, current, where items.end() means the cursor is off the
 * list. list_get reads forward and list_get_back reads backward from the cursor; the removal
 * functions leave the cursor on the node after the erased one. list_init and list_clear both put
 * the cursor off the list.
 */
#include "lib/linklist.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <new>

int list_init(LINK_LIST* list, void (*emsg)(const char*)) {
    if (!list) return 0;
    list->emsg = emsg;
    list->items.clear();
    list->current = list->items.end();
    return 1;
}

int list_add(LINK_LIST* list, const char* item) {
    if (!list) return 0;
    if (!item) {
        list_emsg(list, "Error - add item to list failed\n");
        return 0;
    }
    return list_add(list, std::string_view(item));
}

int list_add(LINK_LIST* list, std::string_view item) {
    if (!list) return 0;
    try {
        // Only an allocation failure is caught; it is reported through emsg and gives 0.
        list->items.emplace_back(item);
    } catch (const std::bad_alloc&) {
        list_emsg(list, "Error - add item to list failed\n");
        return 0;
    }
    return 1;
}

int list_start(LINK_LIST* list) {
    if (!list) return 0;
    list->current = list->items.begin();
    return 1;
}

const char* list_get(LINK_LIST* list) {
    // list_get returns the item under the cursor, then advances. After list_start on ["a","b"],
    // calls give "a", then "b", then null.
    if (!list || list->current == list->items.end()) return nullptr;
    const char* item = list->current->c_str();
    ++list->current;
    return item;
}

const char* list_get_back(LINK_LIST* list) {
    if (!list || list->current == list->items.end()) return nullptr;
    const char* item = list->current->c_str();
    // Stepping back from the first item moves the cursor off the list, so the next call returns
    // null.
    if (list->current == list->items.begin())
        list->current = list->items.end();
    else
        --list->current;
    return item;
}

int list_forward(LINK_LIST* list) {
    if (!list) return 0;
    // From off the list the cursor wraps to the first item. The result is -1 whenever the step
    // lands off the list, including on an empty list.
    if (list->current == list->items.end())
        list->current = list->items.begin();
    else
        ++list->current;
    return list->current == list->items.end() ? -1 : 1;
}

int list_back(LINK_LIST* list) {
    if (!list) return 0;
    if (list->items.empty()) return -1;
    // From off the list, stepping back lands on the last item.
    if (list->current == list->items.end()) {
        list->current = std::prev(list->items.end());
        return 1;
    }
    if (list->current == list->items.begin()) {
        list->current = list->items.end();
        return -1;
    }
    --list->current;
    return 1;
}

int list_forward_num(LINK_LIST* list, int n) {
    if (!list) return 0;
    // Stops at the first step that leaves the list, with the cursor off the list.
    for (int i = 0; i < n; i++)
        if (list_forward(list) < 0) return -1;
    return 1;
}

int list_back_num(LINK_LIST* list, int n) {
    if (!list) return 0;
    for (int i = 0; i < n; i++)
        if (list_back(list) < 0) return -1;
    return 1;
}

namespace {
LINK_LIST::Nodes::iterator at(LINK_LIST* list, int n) {
    // A negative or too-large index gives end(), which callers treat as "no such item".
    if (n < 0 || static_cast<size_t>(n) >= list->items.size()) return list->items.end();
    return std::next(list->items.begin(), n);
}
}  // namespace

const char* list_get_num(LINK_LIST* list, int n) {
    if (!list) return nullptr;
    auto it = at(list, n);
    return it == list->items.end() ? nullptr : it->c_str();
}

int list_is_first(LINK_LIST* list, const char* item) {
    // Compares pointers, not text: only the pointer list_get returned for the front item matches,
    // never an equal string held elsewhere.
    return list && !list->items.empty() && list->items.front().c_str() == item;
}

int list_is_last(LINK_LIST* list, const char* item) {
    return list && !list->items.empty() && list->items.back().c_str() == item;
}

namespace {
std::optional<std::string> remove_node(LINK_LIST* list, LINK_LIST::Nodes::iterator node) {
    std::string item = std::move(*node);
    list->current = list->items.erase(node);
    return item;
}
}  // namespace

std::optional<std::string> list_remove(LINK_LIST* list) {
    if (!list || list->items.empty()) return std::nullopt;
    // Removes the item just before the cursor, which is the one list_get last returned. When the
    // cursor is off the list or on the first item, the last item goes instead. For ["a","b","c"],
    // list_start, then list_get giving "a", list_remove removes "a" and the cursor stays on "b".
    auto node = (list->current == list->items.end() || list->current == list->items.begin())
                    ? std::prev(list->items.end())
                    : std::prev(list->current);
    return remove_node(list, node);
}

std::optional<std::string> list_remove_num(LINK_LIST* list, int n) {
    if (!list) return std::nullopt;
    auto node = at(list, n);
    if (node == list->items.end()) return std::nullopt;
    return remove_node(list, node);
}

int list_list(LINK_LIST* dest, const LINK_LIST* src) {
    if (!dest || !src) return 0;
    // A list appended to itself is copied first, so the loop never reads its own new items: ["x"]
    // becomes ["x","x"].
    if (dest == src) {
        LINK_LIST copy(*src);
        return list_list(dest, &copy);
    }
    for (const std::string& s : src->items)
        if (!list_add(dest, std::string_view(s))) return 0;
    // Returns the new size of dest, so appending an empty list to an empty one also gives 0.
    return list_num(dest);
}

int list_clear(LINK_LIST* list) {
    if (!list) return 0;
    list->items.clear();
    list->current = list->items.end();
    return 1;
}

int list_clear_dealloc(LINK_LIST* list) { return list_clear(list); }

int list_num(const LINK_LIST* list) { return list ? static_cast<int>(list->items.size()) : 0; }

int list_emsg(LINK_LIST* list, const char* fmt, ...) {
    if (!list) return 0;
    if (!list->emsg) return 1;
    char text[512] = "LIST: ";
    va_list ap;
    va_start(ap, fmt);
    // The message after the "LIST: " prefix is cut to fit the 512-byte buffer.
    vsnprintf(text + 6, sizeof text - 6, fmt, ap);
    va_end(ap);
    list->emsg(text);
    return 1;
}
