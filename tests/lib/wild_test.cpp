/*
 * Tests the wildcard matcher, the comma-separated list matcher and the directory scanner declared
 * in lib/wild.h. The pattern cases pin down `*`, `?`, bracket classes with ranges, negation and a
 * leading `]`, backslash escapes and case-sensitive matching. The list cases show that the last
 * matching element decides, that a leading `!` turns a match into a refusal, and that list
 * comparison ignores case. The directory test makes files in a fresh temporary directory and
 * points libhooks.report at a collector, so the overflow and unreadable-directory messages can be
 * checked. It resets the hook before its last checks.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/lib_hooks.h"
#include "lib/wild.h"

TEST(Wildcard, Patterns) {
    struct Case {
        const char *pattern, *text;
        int match;
    } cases[] = {
        {"*", "", 1},          {"*", "anything", 1},   {"a*b", "ab", 1},       {"a*b", "axxb", 1},
        {"a*b", "axxbc", 0},   {"a?c", "abc", 1},      {"a?c", "ac", 0},       {"[a-c]x", "bx", 1},
        {"[a-c]x", "dx", 0},   {"[^a]x", "bx", 1},     {"[^a]x", "ax", 0},     {"[]a]", "]", 1},
        {"[-a]", "-", 1},      {"[^]a]", "]", 0},      {"[a-]", "-", 1},       {"\\*", "*", 1},
        {"\\*", "a", 0},       {"a**b", "ab", 1},      {"*@example.com", "jo@example.com", 1},
        {"Jo*", "john", 0},    // case matters here
        {"", "", 1},           {"", "a", 0},           {"abc", "ab", 0},       {"ab", "abc", 0},
        {"[abc", "a", 0},      // an unterminated class matches nothing
        {"*x*y*z", "axbyc", 0}, {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
        {"[\x80-\xff]", "a", 0},  // ranges compare as signed bytes
        {"[\x80-\xff]", "\xc4", 1},
    };
    // All cases run inside one test, so the streamed pattern and text name whichever pair failed.
    for (const Case& c : cases) EXPECT_EQ(match_wild(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Trace "jo*,!joe" against "joe": jo* matches and gives 1, then !joe also matches and, being
// later, gives 0. With the order reversed, jo* comes last and wins, so "joe" gives 1.
TEST(Wildcard, ListLastMatchingElementDecides) {
    struct Case {
        const char *list, *value;
        int match;
    } cases[] = {
        {"jo*,!joe", "john", 1}, {"jo*,!joe", "joe", 0},  {"!joe,jo*", "joe", 1}, {"!joe,jo*", "john", 1},
        {"", "joe", 0},          {"JOE", "joe", 1},       {"joe", "JOE", 1},      {"a, joe", "joe", 0},  // blank belongs to the element
        {"a,,joe", "joe", 0},    // an empty element ends the list
        {"*.example.com,!bad.example.com", "BAD.example.com", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(list_match(c.list, c.value), c.match) << c.list << " ~ " << c.value;
}

namespace {
// capture keeps no state of its own, so each text handed to the report hook is pushed onto this
// namespace-level vector for the test to inspect.
std::vector<std::string> reports;
void capture(int, const char* text) { reports.push_back(text); }

// Creates a unique directory from the mkdtemp template and removes it with rm -rf when the object
// goes out of scope; touch creates an empty file with mode 0600.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/qp_wild_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    void touch(const std::string& name) { close(open((path + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600)); }
};
}  // namespace

TEST(Wildcard, DirectoryListing) {
    TempDir d;
    // Four files, three of them ending in .abk, so the filter has one name to reject.
    for (const char* n : {"a.abk", "b.abk", "c.txt", "public_x.abk"}) d.touch(n);
    std::vector<std::string> names;
    // The cap of 10 is above the number of files, so every .abk name comes back and c.txt is left
    // out.
    EXPECT_EQ(wild_find2(d.path, "*.abk", names, 10), 3);
    // The order in which the directory is read is not fixed, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.abk", "b.abk", "public_x.abk"}));

    reports.clear();
    libhooks.report = capture;
    names.clear();
    // Four files match "*" but the cap is 2: two names are returned and exactly one "maxwild
    // exceeded" report is raised.
    EXPECT_EQ(wild_find2(d.path, "*", names, 2), 2);  // "." and ".." never count
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("maxwild exceeded"), std::string::npos);

    reports.clear();
    names.clear();
    // A directory that does not exist yields no names and one report rather than a failure of the
    // test.
    EXPECT_EQ(wild_find2(d.path + "/missing", "*", names, 10), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Could not read directory file"), std::string::npos);
    // Unhooks the collector so later code does not push into the vector.
    libhooks.report = nullptr;

    EXPECT_EQ(wild_find_any(d.path, "*.txt"), 1);
    EXPECT_EQ(wild_find_any(d.path, "*.dat"), 0);
    // The only names starting with a dot are "." and "..", which never count, so ".*" finds
    // nothing.
    EXPECT_EQ(wild_find_any(d.path, ".*"), 0);
}
