// The page set and the frames layout a user chose are stored in the user
// data and hold for every later request of the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "account/account_fixture.h"
#include "common/capture.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {

using acct_test::WorkArea;

class StoredLayout : public WorkArea {
protected:
    std::string main_dir, set_dir;

    void SetUp() override {
        WorkArea::SetUp();
        main_dir = root + "/tpl";
        set_dir = root + "/tpl2";
        std::filesystem::create_directories(main_dir);
        std::filesystem::create_directories(set_dir);
        ini_set(I_TEMPLATES, main_dir.c_str());
        ini.tpl_sets[2] = set_dir;
        put(main_dir, "list.tpl", "MAIN-LIST %%isframes%%\n");
        put(main_dir, "listf.tpl", "MAIN-LISTF %%isframes%%\n");
        put(main_dir, "folders.tpl", "MAIN-FOLDERS\n");
        put(set_dir, "list.tpl", "SET-LIST\n");
        put(set_dir, "listf.tpl", "SET-LISTF %%isframes%%\n");
        var_clear();
        tpl = TplState{};
        g = RequestState{};
        g.contdone = true;
        g.path_script = "/cgi/qp";
        qlog.pre_ini = false;  // the settings are read: lines go to the log file
    }
    void TearDown() override {
        ini.tpl_sets[2].clear();
        ini.user_tpl_set = 0;
        WorkArea::TearDown();
    }
    static void put(const std::string& dir, const std::string& name, const std::string& text) {
        acct_test::write_file(dir + "/" + name, text);
    }
    // A user who chose these at login, then a later request of theirs.
    std::string later_page(int frames, int set, const char* name) {
        fill_user();
        xu.xisframes = frames;
        xu.tpl_set = set;
        store_user();
        g = RequestState{};
        g.contdone = true;
        var_clear();
        tpl = TplState{};
        ini.user_tpl_set = 0;
        EXPECT_EQ(read_user(), 1) << f_error_text();
        return captured_page([&] { tpl_show(name); });
    }
};

TEST_F(StoredLayout, LaterRequestsUseTheStoredSetAndLayout) {
    struct {
        const char* name;
        int frames, set;
        const char* want;
    } cases[] = {
        {"plain, main set", 0, 0, "MAIN-LIST \n"},
        {"frames, main set", 1, 0, "MAIN-LISTF true\n"},
        {"plain, own set", 0, 2, "SET-LIST\n"},
        {"frames, own set", 1, 2, "SET-LISTF true\n"},
        {"a set that is not configured", 0, 7, "MAIN-LIST \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(later_page(c.frames, c.set, "list"), c.want);
    }
}

// A set that lacks a page falls back to the main set: the visitor gets the
// page, the administrator the reason, and no server path reaches the page.
TEST_F(StoredLayout, SetWithoutThePageFallsBackAndLogsIt) {
    std::string out = later_page(0, 2, "folders");
    EXPECT_EQ(out, "MAIN-FOLDERS\n");
    const std::string log = acct_test::read_file(qlog.log_file);
    EXPECT_NE(log.find("Can't open " + set_dir + "/folders.tpl from template set 2"), std::string::npos) << log;
}

}  // namespace
