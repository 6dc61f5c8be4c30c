// Folder commands change indexes, message files and user.dat: they run only
// with the user's lock. A request that could not have it at once runs
// read-only (another request of the user is at work, a second frame or a
// double click), and writing beside that request would lose or double mail;
// user.dat would not be written either, so a change shown as done would be
// gone with the next request.
#include "quillpad/account/filelock.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"

bool fld_lock_held() {
    if (!ulock.read_only) return true;
    f_error("%s", lang_get("Server busy, please try again."));
    return false;
}
