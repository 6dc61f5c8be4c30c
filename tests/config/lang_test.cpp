#include <gtest/gtest.h>

#include "config_fixture.h"
#include "quillpad/config/lang.h"

using Lang = ConfigTest;

TEST_F(Lang, FileFormat) {
    lang_reset_for_tests();
    std::string path = write("de.lang",
                             "# German\nMove\nVerschieben\nTwo\\nlines\nZwei\\nZeilen\\r\nSlash\\t\nKeep\\t\n"
                             "Empty\n\n\nAfter\nDanach\n");
    ASSERT_EQ(lang_read(path.c_str()), 1);
    EXPECT_STREQ(lang_get("Move"), "Verschieben");
    EXPECT_STREQ(lang_get("Two\nlines"), "Zwei\nZeilen\r");
    EXPECT_STREQ(lang_get("Slash\\t"), "Keep\\t");
    EXPECT_STREQ(lang_get("Empty"), "Empty");   // empty translation: none
    EXPECT_STREQ(lang_get("After"), "After");   // the empty line ended the file
    EXPECT_STREQ(lang_get("Unknown"), "Unknown");
    const char* kept = lang_get("Move");
    EXPECT_EQ(lang_read(path.c_str()), 1);  // same file: nothing re-read
    EXPECT_EQ(lang_get("Move"), kept);
    std::string other = write("fr.lang", "Move\nDeplacer\nLast\n");
    ASSERT_EQ(lang_read(other.c_str()), 1);
    EXPECT_STREQ(lang_get("Move"), "Deplacer");
    EXPECT_STREQ(kept, "Verschieben");  // texts handed out earlier stay valid
    EXPECT_STREQ(lang_get("Last"), "Last");
}

TEST_F(Lang, MissingOrEmptyPathMeansEnglish) {
    lang_reset_for_tests();
    qlog.dodebug = true;
    EXPECT_STREQ(lang_get("Move"), "Move");  // before any file: logged, not translated
    EXPECT_NE(log_text().find("lang_get was called before lang_read"), std::string::npos);
    EXPECT_EQ(lang_read(""), 0);
    EXPECT_EQ(lang_read((dir + "/none.lang").c_str()), 0);
    EXPECT_STREQ(lang_get("Move"), "Move");
    EXPECT_STREQ(lang_find(""), "");
    EXPECT_STREQ(lang_find("Nothing"), "Nothing");
    EXPECT_NE(log_text().find("No language translation for Nothing"), std::string::npos);
    EXPECT_EQ(slashn("a\\nb\\rc\\d"), "a\nb\rc\\d");
}

// Translations are used as printf formats: one that would read other values
// than the English text passes is not used, so a hostile or careless language
// file cannot make the program read arguments that are not there.
TEST_F(Lang, TranslationMustTakeTheSameValues) {
    struct Case {
        const char* english;
        const char* translated;
        bool used;
    };
    const Case cases[] = {
        {"Moved %d to %s", "%d nach %s verschoben", true},
        {"Moved %d to %s", "Nach %s: %d", false},           // order changed
        {"Cannot open %s", "Kann %s%s nicht lesen", false},  // one more
        {"Cannot open %s", "Kann nicht lesen", true},        // a value left unused
        {"Moved %d to %s", "%d verschoben", true},
        {"Moved %d to %s", "%s verschoben", false},
        {"Size %ld", "Groesse %ld %%", true},                // "%%" is text
        {"No values", "Keine %n Werte", false},
        {"Width %s", "Breite %*s", false},
        {"Numbered %s %d", "%2$d %1$s", false},
        {"Plain text", "Nur Text", true},
        {"Ends in %", "Endet in %", false},                  // a "%" that ends the text is no format
        {"Width %5.2f", "Breite %5.2f", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translated);
        lang_reset_for_tests();
        std::string path = write("x.lang", std::string(c.english) + "\n" + c.translated + "\n");
        ASSERT_EQ(lang_read(path.c_str()), 1);
        EXPECT_STREQ(lang_get(c.english), c.used ? c.translated : c.english);
    }
    EXPECT_NE(log_text().find("does not take the same values"), std::string::npos);
}
