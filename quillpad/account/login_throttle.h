// Counters of failed logins, for answering repeated failures more slowly.
//
// One file of the work area's own ("login_fail.dat", 0600, outside every
// user's directory) holds a line per key: a hash of a login name or of a
// client address (never the text itself), the failures counted and the time
// of the last one. The file is bounded (the oldest entries go first) and
// rewritten through a temporary file under an exclusive lock, so parallel
// logins count every failure. The manager's page uses the same counters.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Entries kept at most; failures older than the window count no more.
inline constexpr int THROTTLE_MAX_ENTRIES = 2000;
inline constexpr long THROTTLE_WINDOW_SECS = 3600;
// The delay never grows past this many seconds.
inline constexpr int THROTTLE_MAX_DELAY = 30;

// Failures counted for the key within the window (0 when none).
int throttle_failures(std::string_view key, time_t now);
// Counts one failure of the key; returns the failures now counted.
int throttle_failed(std::string_view key, time_t now);
// Forgets the key's failures (a successful login).
void throttle_clear(std::string_view key);
// Seconds to wait before answering the n-th failure: 0 for the first,
// then `step` seconds doubling with each failure, at most THROTTLE_MAX_DELAY;
// 0 when step <= 0.
int throttle_delay(int failures, int step);

// The file, in the work area (tests point it elsewhere).
std::string throttle_file();
void throttle_file_for_tests(std::string path);
