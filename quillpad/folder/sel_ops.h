// Steps shared by the selection commands (move, copy, delete).
#pragma once

#include <vector>

// Current and destination folders from the form fields "fld" and "dstfld".
void sel_take_folders();
// Reads the current folder's index; "Folder read failed" when it cannot.
int sel_read_current();
// Deletes the given messages of the inbox on the POP3 server (those still there).
void sel_pop_delete(const std::vector<int>& ids);
// Takes the given messages out of folder src: the index is rewritten first,
// then the message files are removed.
int sel_remove(int src, const std::vector<int>& ids);
// The message shown after id leaves the list (the next older one, else the
// next newer one), or -1.
int sel_next_id(int id);
// Shows message `next` when asked and there is one, else the folder list.
int sel_show_next(int show_next, int next);
