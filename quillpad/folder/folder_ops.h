// Operations on whole folders and on sets of messages: list pages, moves,
// copies, deletes, the trash, the new-mail cache, folder management, the
// disk-use counter and the per-message flag words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillpad/folder/index.h"

inline constexpr int MAX_SEL = 5000;      // messages one selection command handles
inline constexpr int HELD_FLD = -1;       // folder of mail held for a supervisor
inline constexpr size_t FLD_NAME_MAX = 200;  // longest folder name a form may give

// Request-wide state of the folder commands.
struct FolderOpsState {
    std::vector<int> sel;       // selected message numbers, in index order
    int gnnew = 0;              // messages the fetch of this request added
    int nrej = 0;               // messages rejected by this request
    bool check_wanted = false;  // the command asks for a new-mail check
};
extern FolderOpsState fops;

// List pages.
int do_list();
int fld_show(int n);
// Name of folder n, or the translated "held" for the held folder.
std::string get_xfld_name(int n);
// Sets `variable` to an option list of the user's folders.
void fld_picklist(const char* variable, int selected);
// Sets fld, folder, fldlist and dfldlist for the page.
void fld_page_vars();

// List-item helpers.
std::string h_from_trim(std::string_view address);
const char* show_priority(std::string_view value);
// Encoded words ("=?charset?B?...?=") of a header turned back into text.
std::string list_decode_words(std::string_view text);

// Flag words of a `_flags` text and the numeric `qxflags:` bit set.
void flag_add(std::string& field, std::string_view word);
int flag_remove(std::string& field, std::string_view word);
void set_nwflag(std::string& slot, long bit);
void clear_nwflag(std::string& slot, long bit);

// Messages.
// False, with "Server busy, please try again." for the page, when the
// request runs read-only (without the user's lock): nothing may change then.
bool fld_lock_held();
int fld_item_copy(int src, int id, int dst);
int fld_item_del(int folder, int id);
int fld_item_del_i(int folder, int index);
int get_sel();
int empty_trash(int purge);
int empty_newmail(int purge);
int empty_new();
int clear_unseen();
int do_copyself(const char* path, int lines, int has_attachment);

// Message files and the disk-use counter.
std::string fld_msg_path(int folder, int id);
int lib_copy_file(const std::string& src, const std::string& dst);
int myremove(const std::string& path);
void recalc_diskuse();
// Subtracts bytes from the disk use; a negative result is recomputed.
void diskuse_sub(long bytes);

// Trash page (the confirmation of emptying).
int f_empty();
