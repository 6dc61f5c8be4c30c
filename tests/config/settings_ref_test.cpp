#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "../common/files.h"
#include "quillpad/config/settings_ref.h"
#include "quillpad/config/wm_ini.h"

// The committed reference page is the table's own output: a key added or a
// description changed without `make settings-doc` fails here.
TEST(SettingsReference, CommittedPageMatchesTheTable) {
    std::string committed = test_files::read_file(std::string(QP_TEST_SRC_DIR) + "/docs/settings.md");
    EXPECT_TRUE(committed == settings_markdown())
        << "docs/settings.md differs from the settings table: run `make settings-doc`";
}

TEST(SettingsReference, EveryKeyHasOneLineOfDescription) {
    for (int i = 0; i < I_LAST; i++) {
        const char* d = ini_description(i);
        EXPECT_GT(strlen(d), 10u) << ini_names[i];
        EXPECT_EQ(strpbrk(d, "\r\n"), nullptr) << ini_names[i];
    }
}

// Each text line splits into key, default and description; an empty default
// shows as "-", one with blanks is quoted so the split still holds.
TEST(SettingsReference, TextLinesAreKeyDefaultDescription) {
    std::istringstream in(settings_text());
    std::string line;
    int n = 0;
    for (; std::getline(in, line); n++) {
        ASSERT_LT(n, I_LAST);
        std::istringstream fields(line);
        std::string key, dflt;
        fields >> key >> dflt;
        EXPECT_EQ(key, ini_names[n]);
        std::string want = *ini_default(n) ? ini_default(n) : "-";
        if (want.find(' ') != std::string::npos) {
            std::string rest;
            std::getline(fields, rest);
            dflt += rest.substr(0, rest.find('"') + 1);
            want = "\"" + want + "\"";
        }
        EXPECT_EQ(dflt, want) << line;
        EXPECT_NE(line.find(ini_description(n)), std::string::npos) << line;
    }
    EXPECT_EQ(n, I_LAST);
}
