// Steps of a request that reach into the user's data, the lock and the POP3
// connection, gathered so the dispatcher reads as the order of a request.
#pragma once

// Load the user's data for the session (new-frame path); 1 when it is there.
int user_load();
// The user works in the frames layout.
bool user_uses_frames();
// The form fields uvar1..uvar4 and uaddress: "-" empties the user's value,
// anything else replaces it; either marks the user's data changed.
void apply_user_fields();
// End of request: write changed user data, close POP3, release the lock.
void user_write();
void pop_close();
void user_release();
// From a signal handler: drop the lock files at once.
void user_release_signal();
