/*
 * Exercises the LINK_LIST API, where walking and removal go through a cursor kept in the list. A
 * list is built with list_init and list_add, walked with list_start and then repeated list_get
 * until null, and edited through removals at the cursor or at an index. make and drain are the
 * helpers the tests share. capture collects the texts passed to the error callback given to
 * list_init. The tests fix the return values: counts or 1 on success, and -1, 0, null or an empty
 * result on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/linklist.h"

namespace {
// Restarts the cursor with list_start and collects items until list_get returns null, so the
// result is the list in order from its first node.
std::vector<std::string> drain(LINK_LIST* l) {
    std::vector<std::string> out;
    list_start(l);
    while (const char* s = list_get(l)) out.push_back(s);
    return out;
}
// Items are appended at the end, so drain returns them in the order given here.
LINK_LIST make(std::initializer_list<const char*> items) {
    LINK_LIST l;
    list_init(&l);
    for (const char* s : items) list_add(&l, s);
    return l;
}
// Shared by every test; capture only appends, so NullsAreRefused clears it first.
std::vector<std::string> errors;
void capture(const char* t) { errors.push_back(t); }
}  // namespace

TEST(LinkList, NewListYieldsNothing) {
    LINK_LIST l;
    list_init(&l);
    EXPECT_TRUE(drain(&l).empty());
    EXPECT_EQ(list_num(&l), 0);
    // On an empty list, list_remove gives an empty result and list_back gives -1.
    EXPECT_FALSE(list_remove(&l));
    EXPECT_EQ(list_back(&l), -1);
}

TEST(LinkList, AddGetAndPositions) {
    LINK_LIST l = make({"one", "two", "three"});
    EXPECT_EQ(list_num(&l), 3);
    EXPECT_STREQ(list_get_num(&l, 2), "three");
    // Positions count from 0, so index 3 on three items and any negative index both give null.
    EXPECT_EQ(list_get_num(&l, 3), nullptr);
    EXPECT_EQ(list_get_num(&l, -1), nullptr);
    // list_is_first and list_is_last compare the stored pointer, so the argument must come from
    // the list itself.
    EXPECT_TRUE(list_is_first(&l, list_get_num(&l, 0)));
    EXPECT_TRUE(list_is_last(&l, list_get_num(&l, 2)));
    std::string copy = "three";  // same text, other pointer
    EXPECT_FALSE(list_is_last(&l, copy.c_str()));
    EXPECT_EQ(drain(&l), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(LinkList, NullsAreRefused) {
    errors.clear();
    LINK_LIST l;
    list_init(&l, capture);
    // The cast selects the const char* form of list_add. A null item returns 0 and sends exactly
    // one message to the callback passed to list_init.
    EXPECT_EQ(list_add(&l, static_cast<const char*>(nullptr)), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "LIST: Error - add item to list failed\n");
    // A null list is accepted: list_num gives 0, list_add gives 0 and list_get gives null.
    EXPECT_EQ(list_num(nullptr), 0);
    EXPECT_EQ(list_add(nullptr, "x"), 0);
    EXPECT_EQ(list_get(nullptr), nullptr);
}

TEST(LinkList, RemoveAfterGetTakesThatItem) {
    LINK_LIST l = make({"a", "b", "c"});
    list_start(&l);
    list_get(&l);
    EXPECT_STREQ(list_get(&l), "b");
    // list_remove returns a value that tests as false when nothing was removed and otherwise
    // dereferences to the removed text.
    auto removed = list_remove(&l);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, "b");
    EXPECT_STREQ(list_get(&l), "c");  // cursor stayed on the third
    EXPECT_EQ(drain(&l), (std::vector<std::string>{"a", "c"}));

    // Past the end (and on the first node) the last node goes.
    LINK_LIST m = make({"a", "b", "c"});
    list_start(&m);
    EXPECT_EQ(*list_remove(&m), "c");
    EXPECT_EQ(*list_remove_num(&m, 0), "a");
    // An index past the end removes nothing and gives an empty result.
    EXPECT_FALSE(list_remove_num(&m, 5));
    EXPECT_EQ(drain(&m), (std::vector<std::string>{"b"}));
}

// "x2" and "x3" are adjacent, so if a removal at the cursor skipped the following item, "x3" would
// be left behind.
TEST(LinkList, RemovingEveryItemDuringIteration) {
    LINK_LIST l = make({"x1", "keep", "x2", "x3"});
    list_start(&l);
    while (const char* s = list_get(&l))
        if (s[0] == 'x') list_remove(&l);
    EXPECT_EQ(drain(&l), (std::vector<std::string>{"keep"}));
}

TEST(LinkList, CursorMovements) {
    LINK_LIST l = make({"a", "b", "c"});
    list_start(&l);
    // The moves return 1 when made and -1 when they cannot be, as with five steps on three items.
    EXPECT_EQ(list_forward_num(&l, 2), 1);
    EXPECT_STREQ(list_get_back(&l), "c");
    EXPECT_STREQ(list_get_back(&l), "b");
    EXPECT_STREQ(list_get_back(&l), "a");
    EXPECT_EQ(list_get_back(&l), nullptr);  // fell off the front
    EXPECT_EQ(list_back(&l), 1);            // from past the end to the last
    EXPECT_STREQ(list_get(&l), "c");
    EXPECT_EQ(list_forward(&l), 1);  // past the end -> first
    EXPECT_STREQ(list_get(&l), "a");
    EXPECT_EQ(list_forward_num(&l, 5), -1);
    list_start(&l);
    EXPECT_EQ(list_back(&l), -1);
    EXPECT_EQ(list_back_num(&l, 1), 1);  // from past the end to the last
    EXPECT_STREQ(list_get(&l), "c");
}

TEST(LinkList, AppendClearAndCopy) {
    LINK_LIST a = make({"1", "2"});
    LINK_LIST b = make({"3"});
    // list_list appends the second list's items and returns the new count. Appending a list to
    // itself doubles it, from 3 to 6.
    EXPECT_EQ(list_list(&a, &b), 3);
    EXPECT_EQ(list_list(&a, &a), 6);
    EXPECT_EQ(drain(&a), (std::vector<std::string>{"1", "2", "3", "1", "2", "3"}));
    // c is a plain struct copy of a and still counts 6 items after a is cleared.
    // list_clear_dealloc then empties it, and the list takes new items afterwards.
    LINK_LIST c = a;
    list_clear(&a);
    EXPECT_EQ(list_num(&a), 0);
    EXPECT_EQ(drain(&a), std::vector<std::string>{});
    EXPECT_EQ(list_num(&c), 6);
    list_clear_dealloc(&c);
    EXPECT_EQ(list_num(&c), 0);
    list_add(&c, "again");
    EXPECT_EQ(drain(&c), std::vector<std::string>{"again"});
}
