// Secrets of a session: drawn from the operating system's random source so
// that nobody can forge a session from public facts (a login name, a time).
#pragma once

#include <cstdint>
#include <string>

// Exclusive upper bound of a session secret: the values fit in 62 bits, and
// twice their value still fits in a signed 64-bit integer (the time-code
// encoder that stores the remember-me signature doubles its argument).
inline constexpr int64_t SESSION_SECRET_LIMIT = int64_t{1} << 62;

// A secret in [1, 2^62): 62 random bits from getrandom(2) (or /dev/urandom),
// zero redrawn. Returns false when the system gives no random bytes; callers
// then refuse to make a session rather than fall back to a guessable value.
bool session_secret(int64_t& out);

// Test hook: when set, session_secret() reads its 8 raw bytes from here.
using SessionRandomSource = bool (*)(void* buf, unsigned len);
void session_secret_source(SessionRandomSource src);

// `bytes` random bytes from the same source as lower-case hex (2 characters
// a byte), for names and keys nobody may guess. False when the system gives
// no random bytes.
bool random_hex(unsigned bytes, std::string& out);
