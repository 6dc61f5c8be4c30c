/*
 * Tests how requests are routed to commands: the button lookup over form fields, the query and
 * form command tables, and whole-program runs. The Program fixture starts the built binary with a
 * chosen environment, arguments and stdin, then keeps its stdout, log and exit status. In-process
 * tests parse a body with form_get before calling find_form_button. Program tests count log lines
 * such as "Query cmd = " and "Finished cmd=".
 */
#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include "quillpad/request/cgilib.h"
#include "quillpad/request/dispatch.h"
#include "program_fixture.h"
#include "request_fixture.h"

using Dispatch = RequestTest;

// Buttons are tried in table row order, not body order, so list beats delsel and logout beats
// spell_check. A name.x field counts as the image button it names, but new.x is itself a table
// name and is returned as it stands. fld_rename7 resolves to the fld_rename entry, and no match
// gives null.
TEST_F(Dispatch, FormButtonsAreTriedInTableOrder) {
    struct { const char* body; const char* expect; } cases[] = {
        {"delsel=Delete&list=1", "list"},     // list (row 5) before delsel (row 12)
        {"movesel.x=3&movesel.y=4", "movesel"},  // image button: ".x" counts as pressed
        {"new.x=1", "new.x"},
        {"fld_rename7=Rename", "fld_rename"},
        {"spell_check=1&logout=1", "logout"},
        {"nothing=1", nullptr},
    };
    // Each row starts from an empty form and a fresh body stream, so no button from an earlier row
    // remains.
    for (auto& c : cases) {
        cgi_reset_for_tests();
        if (body) fclose(body);
        set_body(c.body);
        form_get();
        const ButtonEntry* b = find_form_button();
        if (c.expect) {
            ASSERT_NE(b, nullptr) << c.body;
            EXPECT_STREQ(b->name, c.expect) << c.body;
        } else {
            EXPECT_EQ(b, nullptr) << c.body;
        }
    }
}

// Each listed name must be found in its table, while an unknown name gives null; the logout form
// entry has fail_is_error set.
TEST_F(Dispatch, EveryTableNameRoutesSomewhere) {
    for (const char* q : {"list", "list_new", "checknew", "list_copy", "list_waste", "stub", "show", "fld_delete",
                          "fld_create", "delitem", "delitemn", "delsel", "item", "raw", "addfrom", "addfroma",
                          "pick_edit", "edit_abook", "send_auto_login", "send", "new", "dosend", "reply",
                          "replyall", "forward_edit", "forward", "menubar", "keylist", "item_pgp", "spell_fix",
                          "config", "saveconfig", "rebuild_indexes", "child_show", "child_save", "child_release",
                          "child_load", "child_accept", "child_reject", "reject", "pconf", "dfltpconf", "empty",
                          "help", "phelp"})
        EXPECT_NE(find_query_command(q), nullptr) << q;
    for (const char* f : {"send_auto_login", "pick_edit", "addfrom", "addfroma", "edit_abook", "list", "list_held",
                          "send", "dosend", "help", "phelp", "empty_trash", "empty", "pick_set", "child_load",
                          "doforward", "checknew", "new", "delsel", "logout"})
        EXPECT_NE(find_form_command(f), nullptr) << f;
    EXPECT_EQ(find_query_command("bogus"), nullptr);
    EXPECT_TRUE(find_form_command("logout")->fail_is_error);
}

// A POST whose QUERY_STRING carries cmd is routed by the query table. The body's delsel is never
// dispatched as a form command, and no "Method is post" line is logged.
TEST_F(Program, PostWithQueryCmdUsesTheQueryTable) {
    run("REQUEST_METHOD=POST QUERY_STRING=cmd=list CONTENT_LENGTH=8", "", "delsel=1");
    EXPECT_EQ(count("Query cmd = list"), 1);
    EXPECT_EQ(count("Method is post"), 0);
    EXPECT_EQ(status, 0);
}

// process=list chains one further query command after delsel, so two commands finish.
// error_do=stub adds a single stub run after list, making two "Query cmd = " lines in all.
TEST_F(Program, ProcessChainsOnceAndErrorDoOnce) {
    run("REQUEST_METHOD=GET 'QUERY_STRING=cmd=delsel&process=list'");
    EXPECT_EQ(count("Query cmd = delsel"), 1);
    EXPECT_EQ(count("Query cmd = list"), 1);
    EXPECT_EQ(count("Finished cmd="), 2);
    run("REQUEST_METHOD=GET 'QUERY_STRING=cmd=list&error_do=stub'");
    EXPECT_EQ(count("Query cmd = stub"), 1);
    EXPECT_EQ(count("Query cmd = "), 2);  // error_do is honoured once
}

// CONTENT_LENGTH=22 matches the body "cmd=login&pass=secret1" exactly. The login is routed by the
// form path, and the password value never reaches the log.
TEST_F(Program, FormPostRunsTheFormPath) {
    run("REQUEST_METHOD=POST CONTENT_LENGTH=22 CONTENT_TYPE=application/x-www-form-urlencoded", "",
        "cmd=login&pass=secret1");
    EXPECT_EQ(count("Method is post, cmd=(login)"), 1);
    EXPECT_EQ(log.find("secret1"), std::string::npos);
}

// A command-line -query run writes a bare "-ERR " line first and no Content-type header.
TEST_F(Program, CommandLineCheckHasNoHeader) {
    run("", "-query cmd=check");
    EXPECT_EQ(out.rfind("-ERR ", 0), 0u) << out;
    EXPECT_EQ(out.find("Content-type"), std::string::npos);
}

// An over-long query string exits with status 1 and a log line. SERVER_NAME is logged in lower
// case, and -version and -build print fixed lines. With site.ini removed, the run still exits 0:
// the page shows E21 but neither E23 nor the directory path.
TEST_F(Program, EntryEdgeCases) {
    run("'QUERY_STRING=" + std::string(2049, 'q') + "'");
    EXPECT_EQ(status, 1);
    EXPECT_NE(log.find("Hacking attempt"), std::string::npos);
    run("SERVER_NAME=Host.Example 'QUERY_STRING=cmd=x&vhost='");
    EXPECT_NE(log.find("host=host.example"), std::string::npos);
    run("", "-version");
    EXPECT_EQ(out, "Version: Quillpad v2.8a \n");
    run("", "-build");
    EXPECT_EQ(out, "Version: Quillpad v2.8a (build 10b)\n");
    remove((dir + "/site.ini").c_str());
    run("QUERY_STRING=cmd=list");
    EXPECT_EQ(status, 0);
    // The visitor is told the site is not set up; where it looked is logged only.
    EXPECT_NE(out.find("E21: "), std::string::npos);
    EXPECT_EQ(out.find("E23: "), std::string::npos) << out;
    EXPECT_EQ(out.find(dir), std::string::npos) << out;
}

// Appending "dump true" makes a run save the raw body in dump.in and an owner-only dump.env. A
// later -test run in that directory with an empty environment replays the capture, and its log
// shows the captured field.
TEST_F(Program, CaptureAndReplay) {
    std::ofstream(dir + "/site.ini", std::ios::app) << "dump true\n";
    run("REQUEST_METHOD=POST CONTENT_LENGTH=9 QUERY_STRING=a=1", "", "field=abc");
    EXPECT_NE(out.find("Data dumped"), std::string::npos);
    EXPECT_EQ(slurp(dir + "/dump.in"), "field=abc");
    struct stat st;
    ASSERT_EQ(stat((dir + "/dump.env").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Replay uses the captured request (dump is ignored while replaying).
    std::string cmd = "cd '" + dir + "' && env -i " QP_TEST_BIN_DIR "/quillpad -test >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_NE(slurp(dir + "/site.log").find("Form {field=abc}"), std::string::npos);
}
