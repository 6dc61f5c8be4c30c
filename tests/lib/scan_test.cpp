// The byte scans agree with a plain count at every length and position,
// in particular where the text crosses the 16- and 64-byte runs they read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/scan.h"

namespace {

// Positions of c in s, counted the slow way.
std::vector<size_t> positions(const std::string& s, char c) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == c) out.push_back(i);
    return out;
}

// Texts with tabs spread so that they fall on both sides of every run edge.
std::vector<std::string> texts() {
    std::vector<std::string> out = {"", "\t", "x", std::string(200, '\t'), std::string(200, 'x')};
    for (size_t len : {15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        for (size_t step : {1u, 3u, 7u, 16u, 63u}) {
            std::string s(len, 'x');
            for (size_t i = step - 1; i < len; i += step) s[i] = '\t';
            out.push_back(s);
        }
    }
    return out;
}

}  // namespace

TEST(ByteScan, FindsAndCountsLikeAPlainLoop) {
    for (const std::string& base : texts()) {
        // Text at an odd offset in a larger buffer, with tabs before and after
        // it that must not be seen.
        std::string buf = "\t\t\t" + base + "\t\t\t";
        const char* p = buf.data() + 3;
        std::vector<size_t> want = positions(base, '\t');
        SCOPED_TRACE("length " + std::to_string(base.size()) + ", tabs " + std::to_string(want.size()));
        for (size_t k = 0; k <= want.size() + 1; k++) {
            const char* nth = mem_nth(p, base.size(), '\t', k);
            if (k == 0 || k > want.size()) EXPECT_EQ(nth, nullptr) << "k " << k;
            else EXPECT_EQ(nth, p + want[k - 1]) << "k " << k;
            EXPECT_EQ(mem_has_n(p, base.size(), '\t', k), k <= want.size()) << "k " << k;
        }
        const char* at[70];
        size_t got = mem_first(p, base.size(), '\t', at, 70);
        ASSERT_EQ(got, std::min<size_t>(want.size(), 70));
        for (size_t i = 0; i < got; i++) EXPECT_EQ(at[i], p + want[i]);
        // Padded, the last run is read whole: the tabs after the text must
        // still not count.
        std::string padded_buf = "\t\t\t" + base + std::string(64, '\t');
        const char* q = padded_buf.data() + 3;
        for (bool padded : {false, true}) {
            for (size_t k : {size_t{0}, size_t{3}, size_t{70}}) {
                const char* first[70];
                const char* text = padded ? q : p;
                ASSERT_EQ(mem_marks(text, base.size(), '\t', first, k, padded), want.size()) << "k " << k;
                for (size_t i = 0; i < std::min(k, want.size()); i++) EXPECT_EQ(first[i], text + want[i]) << "k " << k;
            }
        }
    }
}
