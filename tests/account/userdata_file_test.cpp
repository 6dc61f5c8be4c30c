/*
 * Tests the user.dat writer and reader. store_user writes the xu record and read_user loads it
 * back, while add_folder, add_pophost, user_list_add and user_addfrom parse or gather single
 * values. The tests pin the file's layout: a has_checksum head line, keys in a fixed order and a
 * closing line count. They also pin the bounds each parser keeps on hostile input, and the cases
 * where user_write leaves the old file alone.
 */
#include "account/account_fixture.h"
#include "quillpad/template/vars.h"

using namespace acct_test;

class UserDataFile : public WorkArea {};

// Values that need escaping (newlines, backslashes), a number beyond 32 bits, a second POP slot
// and a rule with a tab must all survive a write and a read. Slot 0 expectations are the values
// fill_user sets.
TEST_F(UserDataFile, RoundTripKeepsEveryKindOfValue) {
    fill_user();
    xu.xsig = "Best,\nAlice \\ co";
    xu.uaddress = "1 Road\nTown";
    xu.xreal_name = "Alice A";
    xu.xdflt_reply = "alice@example.org";
    xu.xpage_size = 25;
    xu.xtcode = 123456;
    xu.xdiskuse = 5000000000L;
    xu.xpop_name[2] = "pop2.example.org";
    xu.xpop_user[2] = "al";
    xu.xpop_pass[2] = "pw two";
    xu.xpop_port[2] = "995";
    xu.xpop_del[2] = 1;
    xu.xpop_cur = 2;
    // One call with two comma-separated addresses fills two recent-sender slots, as the ufrom
    // checks below show.
    user_addfrom(0, "Bob <bob@example.org>, carol@example.org");
    user_list_add(xu.reject_from, "spam@bad.example");
    // The tab inside the rule's text comes back as a blank (see contains below), since tabs
    // separate a rule's fields in the file.
    xu.rules.push_back({"subject:", "buy\tnow", "move", "3", "", 1});
    xu.nrules = 1;
    store_user();

    // The file must be readable and writable by its owner only, and the directory must be private
    // to the owner.
    ASSERT_EQ(mode_of(data()), 0600);
    ASSERT_EQ(mode_of(dir()), 0700);
    ASSERT_EQ(read_user(), 1) << qlog.etext;
    EXPECT_EQ(xu.xsig, "Best,\nAlice \\ co");
    EXPECT_EQ(xu.uaddress, "1 Road\nTown");
    EXPECT_EQ(xu.xreal_name, "Alice A");
    EXPECT_EQ(xu.xpage_size, 25);
    EXPECT_EQ(xu.xtcode, 123456);
    EXPECT_EQ(xu.xdiskuse, 5000000000L);
    EXPECT_EQ(xu.xpop_pass[0], "s3cret");
    EXPECT_EQ(xu.xpop_pass[2], "pw two");
    EXPECT_EQ(xu.xpop_port[2], "995");
    EXPECT_EQ(xu.xpop_port[0], "110");
    EXPECT_EQ(xu.xpop_del[2], 1);
    EXPECT_EQ(xu.xpop_cur, 2);
    EXPECT_EQ(xu.ufrom[0], "Bob <bob@example.org>");
    EXPECT_EQ(xu.ufrom[1], "carol@example.org");
    ASSERT_EQ(xu.reject_from.size(), 1u);
    ASSERT_EQ(xu.nrules, 1);
    EXPECT_EQ(xu.rules[0].contains, "buy now");
    EXPECT_EQ(xu.rules[0].folder, "3");
    EXPECT_EQ(xu.rules[0].ncase, 1);
    // The password is never in the file in plain.
    EXPECT_EQ(read_file(data()).find("s3cret"), std::string::npos);
}

// The first line switches the checksum on, and the last holds the file's line count including
// itself, so a 30-line file ends "checksum 30".
TEST_F(UserDataFile, WrittenInFixedOrderWithLineCountChecksum) {
    fill_user();
    store_user();
    std::string text = read_file(data());
    std::vector<std::string> lines;
    std::istringstream ss(text);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "has_checksum -1");
    EXPECT_EQ(lines.back(), "checksum " + std::to_string(lines.size()));
    // Gives the index of the first line whose key, followed by a blank, is the given one, or -1.
    // Since last starts at -1, every listed key must be present and come after the one before it.
    auto pos = [&](const std::string& key) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, key.size() + 1, key + " ") == 0) return static_cast<int>(i);
        return -1;
    };
    const char* order[] = {"folder", "sig", "nm_sound", "dflt_key", "dflt_reply", "real_name", "v_font",
                           "frames", "v_headers", "fetch_last", "last_login", "log_time", "fld", "rdst",
                           "tpl_set", "nextid", "addsig", "tcode", "remote_addr", "pophost", "pop_cur"};
    int last = -1;
    for (const char* k : order) {
        int p = pos(k);
        EXPECT_GT(p, last) << k;
        last = p;
    }
}

// Folder slots run up to 199 and nxfld is one past the highest used. After the reread, xwaste and
// xcopyfld point at slots 1 and 2.
TEST_F(UserDataFile, UserFoldersAboveTwoSurviveAReread) {
    fill_user();
    xu.xfld_name[1] = "Trash Can";
    xu.xfld_name[2] = "Copies to self";
    xu.xfld_name[3] = "Work";
    xu.xfld_name[150] = "Archive 2019";
    xu.xfld_name[199] = "Last";
    xu.nxfld = 200;
    store_user();
    ASSERT_EQ(read_user(), 1);
    EXPECT_EQ(xu.xfld_name[3], "Work");
    EXPECT_EQ(xu.xfld_name[150], "Archive 2019");
    EXPECT_EQ(xu.xfld_name[199], "Last");
    EXPECT_EQ(xu.nxfld, 200);
    EXPECT_EQ(xu.xwaste, 1);
    EXPECT_EQ(xu.xcopyfld, 2);
}

// add_folder takes "number name" and keeps only numbers 0 to 199. Keeping folder n sets nxfld to n
// + 1, so "3 Mine" gives 4. Out-of-range, negative and overflowing numbers, and a line with no
// blank, all leave nxfld at 0.
TEST_F(UserDataFile, AddFolderBounds) {
    struct Case { const char* line; int n; const char* name; };
    const Case cases[] = {
        {"0 Inbox", 0, "Inbox"},
        {"3 Mine", 3, "Mine"},
        {"199 Top", 199, "Top"},
        {"200 Beyond", -1, nullptr},
        {"-1 Negative", -1, nullptr},
        {"99999999999999999999 Huge", -1, nullptr},
        {"5", -1, nullptr},  // no blank: ignored
    };
    for (const Case& c : cases) {
        user_data_reset();
        add_folder(c.line);
        if (c.n < 0) {
            EXPECT_EQ(xu.nxfld, 0) << c.line;
        } else {
            EXPECT_EQ(xu.xfld_name[static_cast<size_t>(c.n)], c.name);
            EXPECT_EQ(xu.nxfld, c.n + 1);
        }
    }
}

// A pophost record is "slot host\tuser\thidden password\tdelete flag\treply\tport". The password
// is hidden with the login as key and seed 12, and unhidden when read. A missing port reads as
// 110.
TEST_F(UserDataFile, PophostRecords) {
    xu.xuser = login;
    std::string hidden = x_hide(login, "pw", 12);
    add_pophost("1 host1\tuser1\t" + hidden + "\t1\treply@x\t2110");
    EXPECT_EQ(xu.xpop_name[1], "host1");
    EXPECT_EQ(xu.xpop_pass[1], "pw");
    EXPECT_EQ(xu.xpop_port[1], "2110");
    add_pophost("2 host2\tuser2\t" + hidden + "\t0");  // no reply, no port
    EXPECT_EQ(xu.xpop_reply[2], "");
    EXPECT_EQ(xu.xpop_port[2], "110");
    add_pophost("3 host3\tonly");  // short record keeps just the host
    EXPECT_EQ(xu.xpop_name[3], "host3");
    EXPECT_EQ(xu.xpop_user[3], "");
    // Slots 6 and -1 are refused; the check on slot 5 shows neither spilled into a neighbouring
    // slot.
    add_pophost("6 nohost\tu\tp\t0");  // slot out of range
    add_pophost("-1 nohost\tu\tp\t0");
    EXPECT_EQ(xu.xpop_name[5], "");
}

// user_list_add keeps one entry per bare address, newest first. user_addfrom splits its text at
// commas, trims each part and keeps those with an at sign. It stores them in a ring of 30 slots,
// and atfrom is the next slot to fill.
TEST_F(UserDataFile, SenderListsAndRecentAddresses) {
    user_list_add(xu.accept_from, "Joe <joe@x.org>");
    user_list_add(xu.accept_from, "joe@x.org");  // same bare address: kept out
    user_list_add(xu.accept_from, "ann@x.org");
    ASSERT_EQ(xu.accept_from.size(), 2u);
    EXPECT_EQ(xu.accept_from.front(), "ann@x.org");  // newest at the head

    g.ui_changed = false;
    user_addfrom(1, " a@x.org , no-at-sign,\tB <B@X.ORG>\t");
    EXPECT_TRUE(g.ui_changed);
    EXPECT_EQ(xu.ufrom[0], "a@x.org");
    EXPECT_EQ(xu.ufrom[1], "B <B@X.ORG>");
    user_addfrom(0, "b@x.org");  // same address in another case
    EXPECT_EQ(xu.atfrom, 2);
    // Forty more, starting at slot 2: u0 to u27 fill slots 2 to 29, then u28 to u39 wrap into
    // slots 0 to 11, leaving atfrom at 12.
    for (int i = 0; i < 40; ++i) user_addfrom(0, "u" + std::to_string(i) + "@x.org");
    EXPECT_EQ(xu.ufrom[29], "u27@x.org");
    EXPECT_EQ(xu.ufrom[0], "u28@x.org");  // the ring wrapped
    EXPECT_EQ(xu.atfrom, 12);
    // user_clear empties the ring and restarts atfrom at 0, so one new address below leaves it at
    // 1.
    user_clear();
    EXPECT_EQ(xu.ufrom[5], "");
    // A remembered address with a comment is the bare one, in any case.
    user_addfrom(0, "c@x.org (Carol)");
    user_addfrom(0, "C@X.ORG");
    EXPECT_EQ(xu.atfrom, 1);
}

// Every kind of malformed line is fed in at once: oversized values and keys, lines with no value,
// a tab-only pophost, rules with too few fields or an out-of-range slot, a number too large for an
// int, and a run of commas. The read must still succeed, cap the signature at 3998 characters and
// the password at 99, and take the well-formed lines after them.
TEST_F(UserDataFile, HostileLinesNeverOverflow) {
    std::filesystem::create_directories(dir());
    std::string text = "has_checksum 0\n";
    text += "sig " + std::string(10000, 'x') + "\n";
    text += "folder " + std::string(5000, '9') + " big\n";
    text += "nokeyvalue\n";
    text += "   \n";
    text += "=\n";
    text += "pophost 0 " + std::string(3000, '\t') + "\n";
    text += "rule 5\t\t\n";
    text += "rule 1000 a\tb\tc\td\te\t1\t\n";
    text += "page_size 99999999999999999999999\n";
    text += "from " + std::string(3000, ',') + "\n";
    text += "pophost 0 pop.example.org\talice\t" + std::string(4000, 'f') + "\t0\n";
    text += std::string(5000, 'k') + " value\n";
    text += "folder 0 Inbox\n";
    write_file(data(), text);
    ASSERT_EQ(read_user(), 1) << qlog.etext;
    EXPECT_LE(xu.xsig.size(), 3998u);
    EXPECT_EQ(xu.xfld_name[0], "Inbox");
    EXPECT_EQ(xu.xpop_name[0], "pop.example.org");
    EXPECT_LE(xu.xpop_pass[0].size(), 99u);
}

// A value longer than a stored line is cut to 510 characters when read. The text after it, newline
// included, must never turn into a pophost line of its own.
TEST_F(UserDataFile, AnOverlongValueIsNotReadAsFurtherKeys) {
    fill_user();
    xu.xreal_name = std::string(2100, 'r') + "\npophost 1 evil\tx\t00\t0";
    store_user();
    ASSERT_EQ(read_user(), 1) << qlog.etext;
    EXPECT_EQ(xu.xpop_name[1], "");
    EXPECT_EQ(xu.xreal_name.size(), 510u);
}

// With has_checksum 0, or no has_checksum line at all, the checksum line is not checked, so the
// wrong count 77 still lets the file be read.
TEST_F(UserDataFile, ChecksumSwitchedOffByHasChecksumZeroOrAbsent) {
    const char* heads[] = {"has_checksum 0\n", ""};
    for (const char* head : heads) {
        reset_account_state();
        std::filesystem::create_directories(dir());
        write_file(data(), std::string(head) + "folder 0 Box\nchecksum 77\n");
        ASSERT_EQ(read_user(), 1) << head;
        EXPECT_EQ(xu.xfld_name[0], "Box");
    }
}

// With no POP host in slot 0, user_write writes nothing: user.dat stays as it was and the file
// named by user_file_new does not exist.
TEST_F(UserDataFile, WriteWithoutPopHostKeepsTheOldFile) {
    fill_user();
    store_user();
    std::string before = read_file(data());
    ASSERT_EQ(read_user(), 1);
    xu.xpop_name[0].clear();
    g.ui_changed = true;
    user_write();
    EXPECT_EQ(read_file(data()), before);
    EXPECT_FALSE(exists(user_file_new(login)));
}

// The read_only form field makes read_user set ulock.read_only. After that, user_write leaves the
// file as it was even though ui_changed is set.
TEST_F(UserDataFile, ReadOnlyRequestNeverWrites) {
    fill_user();
    store_user();
    std::string before = read_file(data());
    form_put("read_only", "1");
    g.gcmd = "list";
    ASSERT_EQ(read_user(), 1);
    EXPECT_TRUE(ulock.read_only);
    xu.xreal_name = "changed";
    g.ui_changed = true;
    user_write();
    EXPECT_EQ(read_file(data()), before);
}

// The variable table is cleared between the write and the read, so finding the value afterwards
// shows it came from user.dat.
TEST_F(UserDataFile, UserPrefixedVariablesAreStored) {
    fill_user();
    xu.uvar_names.push_back("u_colour");
    var_set_request("u_colour", "blue & green");
    store_user();
    var_clear();
    ASSERT_EQ(read_user(), 1);
    EXPECT_STREQ(var_find("u_colour"), "blue & green");  // stored and read back raw
    EXPECT_TRUE(var_is_request("u_colour"));            // so a page writes it encoded
}
