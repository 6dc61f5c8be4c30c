// Reading "user.dat": the lock, the checksum with its retries, the fallback
// to the newest temporary file, setting a lost file aside, and new users.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/wild.h"
#include "quillpad/account/account_log.h"
#include "quillpad/account/filelock.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdata_read_state.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

// Holds the current user's settings for the whole process: user_getinfo fills it, the record
// parsers in userdata_records.cpp add to it, and user_write saves it.
UserData xu;

namespace {

// Owns the stream of one read attempt, so every exit from the attempt (continue, break or return)
// closes it when the object leaves scope.
struct InFile {
    FILE* f = nullptr;
    std::string path;
    ~InFile() { close(); }
    void close() {
        if (f) fclose(f);
        f = nullptr;
    }
};

// Sleeps ms milliseconds and resumes with the remaining time after a signal; 1000 becomes {1 s, 0
// ns} and 100 becomes {0 s, 100000000 ns}.
void pause_ms(int ms) {
    struct timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// True for any path stat can reach, whatever its type; used here to test for folder index files.
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Everything stored in the file goes back to its default; who the user is
// (login name, password, host) stays.
void clear_stored() {
    // Called at the start of every read attempt, so settings parsed from a file that then fails
    // its checksum leave nothing behind.
    UserData keep;
    keep.xuser = xu.xuser;
    keep.xpass = xu.xpass;
    keep.xpophost = xu.xpophost;
    xu = keep;
    // The read state is reset too, so a checksum seen in an earlier attempt is never tested
    // against the next file.
    urd = UserReadState{};
}

// The newest "user_*.tmp" (or "user_*.dat" with no_rename) of the user, which
// a writer that died between removing "user.dat" and the rename leaves.
std::string newest_temp(const std::string& dir) {
    std::vector<std::string> names;
    // The pattern follows the writer: with no_rename the writer leaves each new file under its own
    // name instead of renaming it to user.dat.
    wild_find2(dir, ini_true(I_NO_RENAME) ? "user_*.dat" : "user_*.tmp", names, 100);
    std::string best;
    // Starting at -1 lets a file with mtime 0 still be chosen; with equal times the later name in
    // the list wins because of >=.
    long best_t = -1;
    for (const std::string& n : names) {
        struct stat st;
        std::string p = dir + "/" + n;
        // Names that vanished since the listing, and entries that are not regular files, are
        // skipped; if none remain, the empty path tells the caller there is no fallback.
        if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        long t = static_cast<long>(st.st_mtime);
        if (t >= best_t) {
            best_t = t;
            best = p;
        }
    }
    return best;
}

// Parses every line; returns the number of pieces read (the checksum count),
// or -1 on a read error. Lines longer than one piece are counted piece by
// piece, but only their first piece is taken as a setting: the rest of an
// over-long value must not be read as keys of its own.
long parse_file(FILE* f, bool from_default) {
    char buf[UD_LINE + 1];
    long count = 0;
    bool continuing = false;
    // fgets stores at most UD_LINE characters per call, so a longer line comes back in several
    // pieces, each counted. A line of exactly UD_LINE characters plus its newline counts 2, the
    // second piece being only the newline.
    while (fgets(buf, static_cast<int>(sizeof buf), f)) {
        ++count;
        size_t len = strlen(buf);
        bool complete = len > 0 && buf[len - 1] == '\n';
        if (!continuing) user_parse_line(std::string_view(buf, len), from_default);
        // A piece without a trailing newline means the next piece continues the same line and is
        // not parsed; a last line with no final newline also ends this way without harm.
        continuing = !complete;
    }
    // A read error discards the count even if some lines were parsed.
    return ferror(f) ? -1 : count;
}

void set_lost(const std::string& data_path, const char* mark) {
    // Moves the data file aside to user.lost in the user's directory, replacing any earlier one,
    // then appends a has_checksum line with the mark: "00" when reading a session, "0" at a login.
    std::string lost = user_dir(xu.xuser) + "/user.lost";
    // The rename result is not checked; if the file is absent, the append below still creates
    // user.lost holding only the mark line.
    rename(data_path.c_str(), lost.c_str());
    int fd = open(lost.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::string line = std::string("has_checksum ") + mark + "\n";
        if (write(fd, line.data(), line.size()) < 0) imsg("Can't append to %s", lost.c_str());
        close(fd);
    }
}

// Settles folder names after a read: configured names for the first three slots, folder 0 when
// there are none, the trash and copies folders (appended at the next number when absent), and
// placeholder names for folders recovered from disk.
void folder_defaults(int recovered_dirs) {
    std::string new_mail = wm_ini_get(I_NEW_MAIL_NAME);
    std::string waste = wm_ini_get(I_WASTE_NAME);
    std::string copy = wm_ini_get(I_COPY_NAME);
    // Index of the folder with exactly this name among the first nxfld, or -1.
    auto find = [](const std::string& name) {
        for (int i = 0; i < xu.nxfld && i < MAX_FLD; ++i)
            if (xu.xfld_name[static_cast<size_t>(i)] == name) return i;
        return -1;
    };
    // Slots 0 to 2 are renamed only when at least three folders exist and no folder already has
    // the configured name, so two slots never get the same name this way.
    if (xu.nxfld > 2) {
        const std::string* names[3] = {&new_mail, &waste, &copy};
        for (int i = 0; i < 3; ++i)
            if (!names[i]->empty() && find(*names[i]) < 0) xu.xfld_name[static_cast<size_t>(i)] = *names[i];
    }
    if (xu.nxfld == 0) {
        xu.xfld_name[0] = new_mail.empty() ? "New Mail" : new_mail;
        xu.nxfld = 1;
    }
    xu.xwastename = waste.empty() ? "Trash Can" : waste;
    xu.xwaste = find(xu.xwastename);
    // add_folder raises nxfld to the new number plus one, so the copies folder below comes after
    // the trash; with MAX_FLD folders already present, xwaste stays -1.
    if (xu.xwaste < 0 && xu.nxfld < MAX_FLD) {
        xu.xwaste = xu.nxfld;
        add_folder(std::to_string(xu.nxfld) + " " + xu.xwastename);
    }
    xu.xcopyname = copy.empty() ? "Copies to self" : copy;
    xu.xcopyfld = find(xu.xcopyname);
    if (xu.xcopyfld < 0 && xu.nxfld < MAX_FLD) {
        xu.xcopyfld = xu.nxfld;
        add_folder(std::to_string(xu.nxfld) + " " + xu.xcopyname);
    }
    // recovered_dirs is the highest folder number that still has an index.dat; for example, nxfld
    // 4 and recovered_dirs 6 add folders 4, 5 and 6 named "folder 5", "folder 6" and "folder 7".
    for (int n = xu.nxfld; n <= recovered_dirs && n < MAX_FLD; ++n)
        add_folder(std::to_string(n) + " folder " + std::to_string(n + 1));
}

// Template variables with the user prefix from the form (and the query).
void take_prefixed_vars() {
    std::string pre = wm_ini_get(I_USER_PREFIX);
    // An empty prefix turns user variables off entirely.
    if (pre.empty()) return;
    std::string name, value;
    for (int i = 0; form_get_pair(i, name, value); ++i) {
        // compare with a position and length also works when the name is shorter than the prefix;
        // it simply does not match.
        if (name.compare(0, pre.size(), pre) != 0) continue;
        if (!user_var_name_ok(name)) {
            imsg("Not stored: a user variable whose name has more than letters, digits and _");
            continue;
        }
        var_set_request(name.c_str(), value.c_str());
        // uvar_names lists each name once, however often the variable is submitted.
        if (std::find(xu.uvar_names.begin(), xu.uvar_names.end(), name) == xu.uvar_names.end())
            xu.uvar_names.push_back(name);
        // Marks the data as changed; user_write returns early unless this flag is set.
        g.ui_changed = true;
    }
    if (query_user_prefix() > 0) g.ui_changed = true;
}

// Every failed read clears the changed flag, so a later user_write can't save partly read or
// default settings over the file.
int fail_read() {
    g.ui_changed = false;
    return 0;
}

}  // namespace

// for_login allows a new user to be built from the default file when no data file exists, and
// login_reset drops the stored cookie token. Returns 1 once xu holds the user's data, or 0 after
// an error has been reported.
int user_getinfo(int for_login, int login_reset) {
    // Reads at most once per process: later calls, even for another login, return 1 with the data
    // already held until user_data_reset.
    if (xu.have_read) return 1;
    xu.body_limit = atoi(wm_ini_get(I_BODY_LIMIT));
    if (log_topic("body_limit")) imsg("body_limit set from ini file to %d", xu.body_limit);
    udir.current_login = xu.xuser;

    // Only a login makes a user directory: a token that names a user who has
    // none (made up, or removed) leaves nothing behind, not even a lock.
    struct stat dir_st {};
    if (!for_login && stat(user_dir(xu.xuser).c_str(), &dir_st) != 0) {
        acct_log("No user directory for %s", xu.xuser.c_str());
        f_error("%s", lang_get("Not currently logged in, please login again\n"));
        return fail_read();
    }

    // Without the lock, reading only goes on in read-only mode, where user_write refuses to save.
    if (!user_lock(g.gcmd.c_str()) && !ulock.read_only) {
        acct_log("++ Failed to get lock for %s cmd %s", xu.xuser.c_str(), g.gcmd.c_str());
        f_error("%s", lang_get("Server busy, please try again."));
        return fail_read();
    }

    const std::string data_path = user_file(xu.xuser);
    const std::string dir = user_dir(xu.xuser);
    const bool no_rename = ini_true(I_NO_RENAME);
    bool checksum_failed = false;
    int recovered_dirs = 0;

    // Attempts 0 to 2 open user.dat; from attempt 3 user.dat is skipped and the newest temporary
    // file is used instead. A checksum mismatch retries after one second, and a mismatch at
    // attempt 4 aborts, so there are at most five reads.
    for (int attempt = 0;; ++attempt) {
        clear_stored();
        InFile in;
        if (attempt < 3) {
            in.path = data_path;
            in.f = fopen(data_path.c_str(), "r");
            // With renames in use, user.dat is briefly absent while a writer removes it and
            // renames the new file into place; three more tries 100 ms apart wait out that gap.
            // With no_rename the writer never recreates user.dat, so there is no gap to wait for.
            for (int t = 0; !in.f && !no_rename && t < 3; ++t) {
                imsg("Couldn't open %s %s trying sleep .1\n", data_path.c_str(), strerror(errno));
                pause_ms(100);
                in.f = fopen(data_path.c_str(), "r");
            }
            if (!in.f) imsg("Could not open %s %s\n", data_path.c_str(), strerror(errno));
        }
        if (!in.f) {
            // Either user.dat failed to open or this is attempt 3 or later: try the file an
            // interrupted or no_rename writer left.
            in.path = newest_temp(dir);
            if (!in.path.empty()) {
                in.f = fopen(in.path.c_str(), "r");
                if (!in.f) acct_log("Can't open %s Error: %s", in.path.c_str(), strerror(errno));
            }
        }
        bool from_default = false;
        if (!in.f) {
            // Outside a login, lost data is not recreated; the user has to log in again, and
            // whatever is at the data path is set aside.
            if (!for_login) {
                std::string url = g.path_script;
                if (g.gwml)
                    f_error("User settings lost please let system administrator know. You will have to "
                            "<a href=\"%s\">login</a> again to create new settings.",
                            url.c_str());
                else
                    f_error("User settings lost please let system administrator know. You will have to "
                            "<a target=\"_top\" href=\"%s\">login</a> again to create new settings.",
                            url.c_str());
                set_lost(data_path, "00");
                return fail_read();
            }
            // An index in folder 0 shows the user had mail, so the settings were lost rather than
            // never made; the folders are kept as placeholders.
            if (exists(fld_file(0, "index.dat"))) {
                set_lost(data_path, "0");
                if (checksum_failed)
                    f_error("User settings corrupt, {%s} renamed user.lost, creating new settings. Please let "
                            "system administrator know.",
                            xu.xuser.c_str());
                else
                    f_error("User settings lost {%s} renamed user_lost, creating new settings. Please let system "
                            "administrator know.",
                            xu.xuser.c_str());
                // Counts consecutive folders from 1: index files in folders 0, 1 and 2 but not 3
                // give recovered_dirs 2.
                for (int n = 1; n < MAX_FLD && exists(fld_file(n, "index.dat")); ++n) recovered_dirs = n;
            }
            std::string dflt = user_default();
            imsg("New user, reading default user settings (%s)\n", dflt.c_str());
            // These are set before the default file is parsed, so that file can still override
            // them.
            xu.v_inline = 1;
            xu.xautoadd = 1;
            xu.xautoadda = 1;
            if (ini_true(I_NO_NEW_USERS)) {
                f_error("Sorry, new account creation has been disabled (no_new_users true set).");
                return fail_read();
            }
            xu.is_new = true;
            in.path = dflt;
            // If the default file is missing, in.f stays null and the user starts from built-in
            // values with count 0; is_new skips the checksum test.
            in.f = fopen(dflt.c_str(), "r");
            if (!in.f) imsg("Could not open default user file %s %s\n", dflt.c_str(), strerror(errno));
            from_default = true;
        }

        // Each POP slot starts with the configured deletion default; a pophost line replaces it.
        for (int s = 0; s < MAX_POP; ++s) xu.xpop_del[static_cast<size_t>(s)] = ini_true(I_POP_DELETE_DEFAULT);
        long count = 0;
        if (in.f) {
            count = parse_file(in.f, from_default);
            if (count < 0) {
                f_error("Error while reading user.dat file %s Error=%s", in.path.c_str(), strerror(errno));
                acct_log("Error reading user.dat");
                return fail_read();
            }
        }
        // The checksum is the piece count from parse_file. It is tested only for existing users,
        // only when checksums are not disabled, and only when the file declares a nonzero
        // has_checksum.
        bool check = !xu.is_new && !ini_true(I_NO_CHECKSUM) && urd.has_checksum != 0;
        if (check && count != urd.checksum) {
            if (attempt > 3) {
                f_error("read %s %d fails aborting", in.path.c_str(), attempt);
                return fail_read();
            }
            acct_log("read %s checksum error %ld != %ld retry in 1 sec", in.path.c_str(), count, urd.checksum);
            checksum_failed = true;
            pause_ms(1000);
            continue;
        }
        // read_file tells user_write which file to delete after writing; the default file is never
        // recorded, so it is never removed.
        if (!from_default) xu.read_file = in.path;
        break;
    }

    folder_defaults(recovered_dirs);
    // A value of -1 means the file holds no value of its own, so the configured default applies.
    if (xu.xdiskquota == -1) xu.xdiskquota = atol(wm_ini_get(I_DEFAULT_QUOTA));
    if (xu.xmax_download_kbytes == -1) xu.xmax_download_kbytes = atol(wm_ini_get(I_DEFAULT_MAX_DKBYTES));
    if (xu.xmax_download_msgs == -1) xu.xmax_download_msgs = atol(wm_ini_get(I_DEFAULT_MAX_DMSGS));
    take_prefixed_vars();
    if (*wm_ini_get(I_LANGUAGE_FILE)) lang_read(wm_ini_get(I_LANGUAGE_FILE));

    const char* cookie = get_cookie("utokc");
    // user_new passes login_reset, so a fresh login starts without a token.
    if (login_reset) {
        xu.gutokc = 0;
    } else if (xu.gutokc != 0) {
        if (cookie && *cookie) {
            long c = atol(cookie);
            if (c != xu.gutokc) {
                acct_log("Invalid utokc %ld<>%ld", xu.gutokc, c);
                f_error("Invalid utokc for %s\n", xu.xuser.c_str());
                return fail_read();
            }
        } else {
            f_error("Cookie expired for %s\n", xu.xuser.c_str());
            return fail_read();
        }
    } else if (cookie && *cookie) {
        // With no stored token, the cookie's value is adopted.
        xu.gutokc = atol(cookie);
    }
    xu.have_read = true;
    return 1;
}

int user_read(std::string_view login) {
    // Names longer than 511 characters are cut; the name is taken only while nothing has been read
    // yet.
    if (!xu.have_read) xu.xuser = std::string(login.substr(0, 511));
    return user_getinfo(0, 0);
}

int user_new(std::string_view login) {
    if (!xu.have_read) xu.xuser = std::string(login.substr(0, 511));
    return user_getinfo(1, 1);
}

// Forgets the user and the read state, so the next user_read or user_new reads the file again.
void user_data_reset() {
    xu = UserData{};
    urd = UserReadState{};
}
