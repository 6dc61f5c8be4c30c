#include <gtest/gtest.h>

#include "quillpad/config/wm_ini.h"

TEST(Settings, LookupOfUnsetKeyIsEmptyNeverNull) {
    ini_clear();
    EXPECT_STREQ(wm_ini_get(I_POPHOST), "");
    EXPECT_EQ(ini_find("pophost"), I_POPHOST);
    EXPECT_EQ(ini_find("nosuchkey"), -1);
}
