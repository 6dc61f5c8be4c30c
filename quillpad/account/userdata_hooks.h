// Test hook of the user data writer.
#pragma once

// Called by user_write after the old file is removed and before the new file
// is renamed into place (null in the program). Crash tests stop there.
extern void (*user_write_after_remove)();
