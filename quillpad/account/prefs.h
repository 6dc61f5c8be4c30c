// The preferences page ("config") and its store ("saveconfig"): the user's
// POP3 accounts, reply address and name, signature, limits, page sizes,
// template set, sender lists, the remembered login and the mail rules.
#pragma once

#include <string>

inline constexpr size_t PREF_TEXT_MAX = 511;   // reply address, real name
inline constexpr size_t PREF_SIG_MAX = 3999;   // signature
inline constexpr size_t PREF_SOUND_MAX = 255;  // new-mail sound
inline constexpr size_t PREF_PASS_MAX = 99;    // a POP3 password (what the hiding keeps)
inline constexpr int PREF_TPL_SETS = 30;       // template sets 0..29

// Sets "<sort key>selected" so a selection list can mark the current key.
void sort_on_pick();

// The POP3 account rows of the form, slot by slot. A row whose host field is
// absent is left alone; slot 0 cannot be removed. A new password is kept
// only when that account's server accepts it; a new host or user without
// a new password drops the stored one (it was given for another server).
void prefs_take_pop_accounts();
