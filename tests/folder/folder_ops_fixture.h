// A work area with one logged-in user, a template directory and a captured
// page, for the folder commands and list pages.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "folder_fixture.h"
#include "common/capture.h"
#include "quillpad/account/session.h"
#include "quillpad/folder/folder_ops.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

// Adds a template directory, reset request, session and folder-operation state, and three named
// folders to the work area. Slot 1 is the trash and slot 2 the copies folder.
class FolderOpsTest : public FolderTest {
protected:
    std::string tdir;

    // The base `SetUp` runs first because `root`, which the template directory lives under, is
    // made there.
    void SetUp() override {
        FolderTest::SetUp();
        tdir = root + "/tpl";
        std::filesystem::create_directories(tdir);
        ini_set(I_TEMPLATES, tdir.c_str());
        ini_set(I_NO_TRASH, "false");
        var_clear();
        tpl = TplState{};
        g = RequestState{};
        g.contdone = true;
        g.path_script = "/cgi/qp";
        g.rutoken = "alice@pop.example_abc";
        enc = EncodeState{};
        cgi_reset_for_tests();
        fops = FolderOpsState{};
        qlog.gsent = 0;
        sess = SessionState{};
        sess.checked = 1;  // a valid session
        // `xwaste` and `xcopyfld` point the trash and copies at slots 1 and 2, which the delete
        // and copy-to-self tests rely on.
        const char* names[] = {"New Mail", "Trash Can", "Copies to self"};
        for (int i = 0; i < 3; i++) xu.xfld_name[static_cast<size_t>(i)] = names[i];
        xu.nxfld = 3;
        xu.xwaste = 1;
        xu.xcopyfld = 2;
        // Templates that show what the tests look at.
        put_tpl("list", "N=%%nitems%% P=%%pages%%/%%page_num%% U=%%upto%%\n[%%error%%]\n"
                        "%%begin_list%%\n<%%list_i%%:%%list_m%%:%%item%%:%%h_subject%%:%%mark%%>\n%%end_list%%\n"
                        "prev=%%b_list_prev%% next=%%b_list_next%%\n");
        put_tpl("folders", "[%%error%%]\n%%begin_flist%%{%%f_id%%:%%f_name%%:%%f_msgs%%:%%f_rename%%}%%end_flist%%\n"
                           "T=%%f_tmsgs%%\n");
        // Every template puts `%%error%%` inside brackets, so a page without an error shows "[]".
        put_tpl("ok", "OK %%msg%% [%%error%%]\n");
    }

    // Each template is written as `<tdir>/<name>.tpl`, the directory `I_TEMPLATES` points at.
    void put_tpl(const std::string& name, const std::string& text) { std::ofstream(tdir + "/" + name + ".tpl") << text; }

    // Runs a handler and returns the page it wrote.
    template <class F>
    std::string page(F&& run) {
        return captured_page(std::forward<F>(run));
    }

    // Adds messages with subjects s0.. to folder n (index line and file).
    std::vector<int> seed(int n, int count, const std::string& prefix = "s") {
        std::vector<int> ids;
        // Reads folder n first so `fld_addxov` appends to that folder's index. Each message file
        // written below is 18 bytes: "Subject: sN\n", a blank line and "body\n".
        EXPECT_TRUE(fld_readxov(n));
        for (int i = 0; i < count; i++) {
            int id = fld_addxov(message(0, prefix + std::to_string(i)));
            EXPECT_GE(id, 0);
            write_file(fld_msg_path(n, id), "Subject: " + prefix + std::to_string(i) + "\n\nbody\n");
            ids.push_back(id);
        }
        return ids;
    }
    // Reloads folder n and leaves it as the current index, so callers can inspect `fldst.mainidx`
    // afterwards.
    int count_in(int n) {
        EXPECT_TRUE(fld_readxov(n));
        return fldst.mainidx.num();
    }
    void select(const std::vector<int>& ids) {
        // Marks each id as a `sel_<id>=on` form field, the way a ticked checkbox would arrive.
        for (int id : ids) form_put(("sel_" + std::to_string(id)).c_str(), "on");
    }
};
