// The user's stored data ("user.dat"): process-wide values, read once per
// request under the user's lock and written back whole when changed.
#pragma once

#include <array>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int MAX_POP = 6;       // POP3 account slots
inline constexpr int MAX_FLD = 200;     // folder numbers 0..199
inline constexpr int MAX_FROM = 30;     // recent-address ring
inline constexpr int MAX_RULES = 1000;  // rule numbers 0..999
inline constexpr size_t UD_LINE = 2046; // longest piece of a line the reader takes at once

// One mail rule; the fields mean what the rules code says they mean.
struct UserRule {
    std::string header, contains, action, folder, address;
    int ncase = 0;
};

struct UserData {
    // Session and identity.
    std::string xuser;       // login name: user "@" POP3 host
    std::string xpass;       // password entered at login
    std::string xpophost;    // POP3 host chosen at login
    int xtcode = 0;          // "tcode"
    long gutokc = 0;         // "gutokc" (a 62-bit random code)
    long xcookie = 0;        // "c:" remember-me signature
    long xlast_login = 0, xll = 0, xlog_time = 0;
    // Starts of the latest session and of the one before ("signin",
    // "prev_signin"): kept when the user signs out, for "Last sign-in".
    long xsignin = 0, xprev_signin = 0;
    std::string xremote_addr;

    // Recent-address ring "from".
    std::array<std::string, MAX_FROM> ufrom;
    int atfrom = 0;

    // Folders: names by number, count = highest named number + 1.
    std::array<std::string, MAX_FLD> xfld_name;
    int nxfld = 0;
    int xwaste = -1, xcopyfld = -1;
    std::string xwastename, xcopyname;

    // Texts.
    std::string xsig, uaddress, usex, child_edit, parent;
    std::list<std::string> accept_from, reject_from, children;  // head first
    std::string nm_sound, next_item, prev_item;
    std::string uvar1, uvar2, uvar3, uvar4;
    std::string xdflt_key, xdflt_reply, xdomain, xreal_name;
    std::string abook_only, xadd_book, sort_on, addr_books, gaddr_books;

    // Numbers.
    int xpopall = 0, v_font = 0, v_myfrom = 0, uage = 0, umax_attach = 0, xrefresh = 0;
    int gnnew_sl = 0, xisframes = 0, xautoadd = 0, xautoadda = 0;
    int xpage_size = 0, wml_xpage_size = 0, v_headers = 0, v_inline = 0, v_asis = 0;
    long xfetch_last = 0;
    int rejected = 0;
    int xfolder = 0, xdstfld = 0, grdst = 0;
    long xdiskuse = 0;
    int xmsgs = 0, tpl_set = 0;
    long xdiskquota = -1, xmax_download_kbytes = -1, xmax_download_msgs = -1;
    int xnextid = 0, xcopyself = 0, xautocc = 0, xrmove = 0;
    int xnosortpick = 0, xnosortaddr = 0, xwysiwyg = 0, xaddsig = 0;
    int xsends = 0, xsend_day = 0;
    int body_limit = 0;
    int g_xsw = 0;         // the stored file had "sw"
    int g_sw_shown = 0;    // this request showed a compose or spell page: write "sw 1"

    // POP3 accounts; slot 0 is the login account. Passwords are plain here
    // and hidden in the file.
    std::array<std::string, MAX_POP> xpop_name, xpop_user, xpop_pass, xpop_reply, xpop_port;
    std::array<int, MAX_POP> xpop_del{};
    int xpop_cur = 0;

    std::vector<UserRule> rules;  // index = rule number
    int nrules = 0;

    // Template variables stored with the "user_prefix" names, in file order.
    std::vector<std::string> uvar_names;

    // Reading state of this request.
    bool have_read = false;   // user_getinfo succeeded
    bool is_new = false;      // made from "default.dat"
    std::string read_file;    // the file read, removed after the next write
};
extern UserData xu;

// Read the current user's data (xu.xuser), taking the lock first. 1 when the
// data is there; 0 after an error was recorded for the page.
int user_getinfo(int for_login, int login_reset);
// Write the data back when g.ui_changed is set.
void user_write();
// Convenience entry points for the session code.
int user_read(std::string_view login);                          // an existing session
int user_new(std::string_view login);                           // a login: may make new settings
void user_data_reset();                                         // forget everything read

// Records of the file.
void add_folder(std::string_view line);
void add_pophost(std::string_view line);
void add_rule(std::string_view line);
// Recent addresses: add from a command (marks the data changed) or from the file.
void user_addfrom(int from_command, std::string_view text);
int user_addfroma(std::string_view text);
void user_editlist();
void user_clear();
// Adds an address line to a sender list unless its bare address is there.
void user_list_add(std::list<std::string>& list, std::string_view line);

// Value encodings.
std::string cr_encode(std::string_view text);
std::string cr_decode(std::string_view text);
std::string str_tocrlf(std::string_view text);
std::string x_hide(std::string_view key, std::string_view text, int seed);
std::string x_unhide(std::string_view key, std::string_view hex, int seed);
// The bare mailbox of an address line ("" when it has no '@').
std::string user_bare_addr(std::string_view text);
// The same without a copy: a piece of text, or of scratch when a comment in
// parentheses had to be cut out.
std::string_view user_bare_addr_in(std::string_view text, std::string& scratch);

// The lines of the file in their fixed order, checksum included (what
// user_write writes).
std::vector<std::string> user_lines();
// A stored template variable's name: the "user_prefix" value, then letters,
// digits and "_" only (at most 64 in all), so that no name can carry a blank
// or a line break into the file.
bool user_var_name_ok(std::string_view name);
// Parses one line of the file into xu (what the reader does per line).
void user_parse_line(std::string_view line, bool from_default);
