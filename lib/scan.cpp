// SSE2 (which every x86-64 has) compares 16 bytes at once: a run of 64 bytes
// becomes a count, or a bit mask whose set bits are the occurrences.
#include "lib/scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Occurrences among p[0, 64).
inline size_t count64(const char* p, __m128i needle) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), needle);
    __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), needle);
    __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), needle);
    __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), needle);
    // Each match is -1 in its byte; the four add up to at most -4 per byte.
    __m128i sum = _mm_sub_epi8(zero, _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d)));
    __m128i sad = _mm_sad_epu8(sum, zero);
    return static_cast<size_t>(_mm_cvtsi128_si32(sad)) + static_cast<size_t>(_mm_extract_epi16(sad, 4));
}

// Bit i set where p[i] == c, among p[0, 64).
inline uint64_t full_mask64(const char* p, __m128i needle) {
    auto part = [&](int at) {
        __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), needle);
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq)));
    };
    return part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48;
}
#endif

// Bit i set where p[i] == c, for n <= 64 bytes.
inline uint64_t mask64(const char* p, size_t n, char c) {
    uint64_t m = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), needle);
        m |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << i;
    }
#endif
    for (; i < n; i++)
        if (p[i] == c) m |= uint64_t{1} << i;
    return m;
}

inline size_t bits(uint64_t m) {
    m = m - ((m >> 1) & 0x5555555555555555ULL);
    m = (m & 0x3333333333333333ULL) + ((m >> 2) & 0x3333333333333333ULL);
    m = (m + (m >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<size_t>((m * 0x0101010101010101ULL) >> 56);
}

}  // namespace

const char* mem_nth(const char* p, size_t len, char c, size_t k) {
    if (k == 0) return nullptr;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    while (len >= 64) {
        size_t count = count64(p, needle);
        if (count >= k) break;
        k -= count;
        p += 64;
        len -= 64;
    }
#endif
    while (len > 0) {
        size_t n = len < 64 ? len : 64;
        uint64_t m = mask64(p, n, c);
        size_t count = bits(m);
        if (count >= k) {
            while (--k) m &= m - 1;
            return p + __builtin_ctzll(m);
        }
        k -= count;
        p += n;
        len -= n;
    }
    return nullptr;
}

size_t mem_first(const char* p, size_t len, char c, const char** at, size_t k) {
    size_t found = 0;
    while (found < k && len > 0) {
        size_t n = len < 64 ? len : 64;
#if defined(__SSE2__)
        uint64_t m = n == 64 ? full_mask64(p, _mm_set1_epi8(c)) : mask64(p, n, c);
#else
        uint64_t m = mask64(p, n, c);
#endif
        for (; m && found < k; m &= m - 1) at[found++] = p + __builtin_ctzll(m);
        p += n;
        len -= n;
    }
    return found;
}

size_t mem_marks(const char* p, size_t len, char c, const char** at, size_t k, bool padded) {
    size_t count = 0;
    size_t found = 0;
    const char* const end = p + len;
    for (const char* block = p; block < end; block += 64) {
        size_t n = static_cast<size_t>(end - block) < 64 ? static_cast<size_t>(end - block) : 64;
        uint64_t m;
#if defined(__SSE2__)
        const __m128i needle = _mm_set1_epi8(c);
        if (n == 64 && found == k) {
            // Every position wanted is known: the rest is only counted.
            count += count64(block, needle);
            continue;
        }
        if (n == 64) {
            m = full_mask64(block, needle);
        } else if (padded) {
            m = full_mask64(block, needle) & ((uint64_t{1} << n) - 1);
        } else {
            // The last run is read from a copy, so no byte past the text is touched.
            alignas(16) char tail[64] = {};
            memcpy(tail, block, n);
            m = full_mask64(tail, needle) & ((uint64_t{1} << n) - 1);
        }
#else
        m = mask64(block, n, c);
#endif
        if (!m) continue;
        count += bits(m);
        for (; m && found < k; m &= m - 1) at[found++] = block + __builtin_ctzll(m);
    }
    return count;
}

bool mem_has_n(const char* p, size_t len, char c, size_t k) {
    // From the end: callers count fields of lines whose last fields are short.
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
#endif
    while (k > 0 && len > 0) {
        size_t n = len < 64 ? len : 64;
#if defined(__SSE2__)
        size_t count = n == 64 ? count64(p + len - 64, needle) : bits(mask64(p, n, c));
#else
        size_t count = bits(mask64(p + len - n, n, c));
#endif
        if (count >= k) return true;
        k -= count;
        len -= n;
    }
    return k == 0;
}

