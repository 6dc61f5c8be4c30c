// The index line: splitting, the 14-field rule and writing hostile values.
#include <gtest/gtest.h>

#include "folder_fixture.h"

struct ParseCase {
    const char* name;
    std::string line;
    int fields;
    bool record;
    std::vector<std::pair<int, std::string>> expect;  // slot -> value
};

TEST(IndexLine, SplitsFieldsAndAppliesTheFourteenFieldRule) {
    // At 30000 characters, big is longer than the 20000-character cut the parser applies to a
    // field, so the X-UIDL case checks the cut.
    const std::string big(30000, 'x');
    const ParseCase cases[] = {
        {"all 24 slots", make_line({"7", "u7", "read,"}, 24), 25, true,
         {{H_ID, "7"}, {H_X_UIDL, "u7"}, {H_FLAGS, "read,"}, {H_STATUS, "f23"}}},
        {"23 slots as a rewrite writes them: status is empty, not the line end",
         make_line({"7"}, 23), 24, true, {{H_POP_PORT, "f22"}, {H_STATUS, ""}}},
        {"14 fields: slots 14 to 23 are empty", "0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13", 14, true,
         {{H_POPUSER, "13"}, {H_BYTES, ""}, {H_STATUS, ""}}},
        {"13 fields are not a record", "0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12", 13, false, {}},
        {"CR LF line end is not data", make_line({"7"}, 23).insert(make_line({"7"}, 23).size() - 1, "\r"), 24,
         true, {{H_STATUS, ""}}},
        {"empty fields are kept", "1\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n", 15, true, {{H_ID, "1"}, {H_FLAGS, ""}}},
        {"a field is cut at 20000 characters", "1\t" + big + "\t" + make_line({}, 22), 25, true,
         {{H_X_UIDL, std::string(20000, 'x')}, {H_FLAGS, "f0"}, {H_STATUS, "f21"}}},
        {"fields are counted up to 90", make_line({}, 120), 90, true, {{H_STATUS, "f23"}}},
        {"an empty line", "\n", 1, false, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        IdxRec rec;
        // The count is the number of tab-separated pieces, and the text after the last tab counts
        // as one. For example, "1" followed by 14 tabs and a newline gives 15. The count stops at
        // 90.
        int nf = idx_parse_line(c.line, rec);
        EXPECT_EQ(nf, c.fields);
        // A line is a record only when its count reaches IDX_MIN_FIELDS: 14 pieces qualify, 13 do
        // not, and a bare newline gives 1.
        EXPECT_EQ(nf >= IDX_MIN_FIELDS, c.record);
        for (const auto& [slot, value] : c.expect) EXPECT_EQ(rec.get(slot), value) << "slot " << slot;
        if (c.record) {
            // After a record is parsed, every slot from 0 to nhead-1 holds a value, even the slots
            // past the line's last field.
            for (int i = 0; i < nhead; i++) EXPECT_TRUE(rec.has(i));
        }
    }
}

TEST(IndexLine, HostileValuesNeverSplitTheLineOrTheRecord) {
    // Each hostile value carries tabs, CR or LF that would split the line or shift later slots if
    // they were written raw.
    IdxRec rec = make_rec({{H_ID, "1"},
                           {H_SUBJECT, "a\tb\rc\nd\r\n"},
                           {H_FROM, std::string(20000, 'f') + "\t\n"},
                           {H_BYTES, "12"}});
    std::string line;
    idx_format_line(rec, nhead, line);
    // nhead slots, each followed by a tab, then one newline. Parsing this line back therefore
    // gives nhead+1 pieces.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), nhead);
    EXPECT_EQ(line.back(), '\n');

    IdxRec back;
    ASSERT_EQ(idx_parse_line(line, back), nhead + 1);
    // Each tab, CR and LF is written as one space, so the nine input characters "a\tb\rc\nd\r\n"
    // come back as nine characters with four spaces.
    EXPECT_EQ(back.get(H_SUBJECT), "a b c d  ");
    EXPECT_EQ(back.get(H_FROM), std::string(20000, 'f'));  // cut at the read bound
    EXPECT_EQ(back.get(H_BYTES), "12");
    EXPECT_EQ(back.get(H_MESSAGE_ID), "");  // unset slots are written empty
}

TEST(IndexLine, RewriteLinesStopAfterThePortSlot) {
    IdxRec rec = make_rec({{H_ID, "1"}, {H_POP_PORT, "110"}, {H_STATUS, "RO"}});
    std::string line;
    // Writing nhead-1 slots leaves out the status slot, so the line ends with the port value, its
    // tab, then the newline.
    idx_format_line(rec, nhead - 1, line);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), nhead - 1);
    EXPECT_TRUE(line.ends_with("110\t\n"));
}

TEST(IndexRecord, SlotsCanBeSetRereadAndUnset) {
    IdxRec r;
    EXPECT_FALSE(r.has(H_SUBJECT));
    EXPECT_EQ(r.get(H_SUBJECT), "");
    r.set(H_STATUS, "RO");
    r.set(H_ID, "5");
    r.set(H_SUBJECT, "hello");
    r.set(H_ID, "12345");
    EXPECT_EQ(r.get(H_ID), "12345");
    EXPECT_EQ(r.get(H_SUBJECT), "hello");
    EXPECT_EQ(r.get(H_STATUS), "RO");
    r.set(H_SUBJECT, r.get(H_SUBJECT).substr(1));  // a value taken from the record itself
    EXPECT_EQ(r.get(H_SUBJECT), "ello");
    r.unset(H_ID);
    EXPECT_FALSE(r.has(H_ID));
    EXPECT_EQ(r.get(H_SUBJECT), "ello");
    // Slots outside 0 to nhead-1 read as empty rather than failing.
    EXPECT_EQ(r.get(-1), "");
    EXPECT_EQ(r.get(nhead), "");

    // flag_add puts a new flag in front and ignores one already present, so "read," then "unseen,"
    // gives "unseen,read,", and the second "read," leaves it unchanged.
    r.flag_add("read,");
    r.flag_add("unseen,");
    r.flag_add("read,");
    EXPECT_EQ(r.get(H_FLAGS), "unseen,read,");

    IdxRec copy;
    // The copy has every slot set, including H_ID, which was unset in r.
    rec_copy(copy, r);
    for (int i = 0; i < nhead; i++) EXPECT_TRUE(copy.has(i));
    EXPECT_EQ(copy.get(H_FLAGS), "unseen,read,");
}
