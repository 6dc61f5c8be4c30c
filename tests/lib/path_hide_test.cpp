// Error texts on a page name a file but never where it lives on the server.
#include <gtest/gtest.h>

#include "lib/path_hide.h"

// Only a path that starts with '/' and holds a further '/' loses its directories, as in
// "/tmp/qp-up.XYZ" or "/a/b/", which keeps just its trailing '/'. A lone "/x", a slash between
// spaces, a relative name like "Work/2026" and the path inside a URL are left as written.
TEST(HideServerPaths, KeepsTheFileNameOnly) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Could not write index /srv/qp/work/ab/cd/bob/index.dat No space left on device",
         "Could not write index \u2026/index.dat No space left on device"},
        {"User_write: Cannot wopen (/var/qp/work/u/user.dat.tmp) (Permission denied)",
         "User_write: Cannot wopen (\u2026/user.dat.tmp) (Permission denied)"},
        {"template '/usr/share/qp/templates/list.tpl' missing", "template '\u2026/list.tpl' missing"},
        {"/tmp/qp-up.XYZ: short write", "\u2026/qp-up.XYZ: short write"},
        {"dir /a/b/ gone", "dir \u2026/ gone"},
        // Not server paths: left alone.
        {"see http://example.test/a/b for help", "see http://example.test/a/b for help"},
        {"Cannot delete folder Work/2026", "Cannot delete folder Work/2026"},
        {"-ERR [AUTH] bad password", "-ERR [AUTH] bad password"},
        {"a / b and /x alone", "a / b and /x alone"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hide_server_paths(c.text), c.shown) << c.text;
}
