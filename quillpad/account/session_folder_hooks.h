// What a login, a logout and an idle time-out do to the user's folders.
// Each step uses the folder code's own operations; none runs in read-only
// mode, where the user's files are never rewritten.
#pragma once

// Seconds of inactivity after which a login empties the trash (when the
// site empties it on exit).
inline constexpr long LOGIN_TRASH_IDLE = 7200;

// At login, before the user data is written: empties the trash when the
// last action was more than LOGIN_TRASH_IDLE seconds before `now` and
// "empty_trash_on_exit" is true. 1 when the trash was emptied.
int login_empty_old_trash(long now);
// At login: removes the unseen marks of the inbox and rewrites its index
// when any changed. 1 when the index was rewritten.
int login_clear_inbox_unseen();
// At logout: the cache of new mail, the trash ("empty_trash_on_exit") and
// the disk use ("diskuse_on_logout").
void logout_folder_cleanup();
// At the idle time-out of a session: the cache of new mail.
void timeout_folder_cleanup();
