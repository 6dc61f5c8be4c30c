/*
 * Shell-style wildcard matching of names, plus directory scans built on it. domatch walks pattern
 * and text together, recursing at each '*' and handling '?', bracket classes and backslash
 * escapes; match_wild accepts only a full match. list_match applies a comma list of such patterns
 * without regard to case. wild_find2 and wild_find_any run match_wild over every directory entry
 * except "." and "..".
 */
#include "lib/wild.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "lib/lib_hooks.h"
#include "lib/nlib.h"

namespace {

// 1 match, 0 no match, -1 the text ran out (no later start can match).
int domatch(std::string_view t, std::string_view p) {
    size_t ti = 0, pi = 0;
    for (; pi < p.size(); pi++, ti++) {
        char pc = p[pi];
        // Once the text is used up, any pattern character other than '*' cannot match here or from
        // any later start, hence -1.
        if (ti >= t.size() && pc != '*') return -1;
        switch (pc) {
        case '?':
            break;
        // For "a*b" against "axxb", the '*' tries the rest "b" against "xxb", "xb" and "b" in turn
        // and succeeds on the last. A -1 from one try ends the search, because later starts leave
        // even less text. Repeated stars are skipped first.
        case '*': {
            while (pi + 1 < p.size() && p[pi + 1] == '*') pi++;
            if (pi + 1 >= p.size()) return 1;
            std::string_view rest = p.substr(pi + 1);
            for (; ti < t.size(); ti++) {
                int r = domatch(t.substr(ti), rest);
                if (r != 0) return r;
            }
            return -1;
        }
        case '[': {
            // The comparison is signed, so bytes of 128 or more are negative and fall below every
            // ASCII bound in a range.
            signed char c = static_cast<signed char>(t[ti]);
            size_t q = pi + 1;
            bool negate = q < p.size() && p[q] == '^';
            if (negate) q++;
            bool member = false;
            bool first = true;
            // A ']' or '-' right after the opening (or the '^') is a member.
            for (; q < p.size() && (first || p[q] != ']'); q++, first = false) {
                signed char lo = static_cast<signed char>(p[q]);
                // A '-' followed by ']' is a literal member, so "[a-]" matches 'a' and '-'.
                if (q + 2 < p.size() && p[q + 1] == '-' && p[q + 2] != ']') {
                    signed char hi = static_cast<signed char>(p[q + 2]);
                    if (c >= lo && c <= hi) member = true;
                    q += 2;
                } else if (c == lo) {
                    member = true;
                }
            }
            if (q >= p.size()) return 0;  // unterminated class matches nothing
            if (member == negate) return 0;
            // pi stays on the closing ']', and the loop's increment steps past it.
            pi = q;
            break;
        }
        // A backslash at the very end of the pattern matches a literal backslash.
        case '\\':
            if (pi + 1 < p.size()) pc = p[++pi];
            [[fallthrough]];
        default:
            if (t[ti] != pc) return 0;
        }
    }
    // The whole pattern is used, but the match counts only if the text is used up too, so "ab"
    // does not match "abc".
    return ti >= t.size() ? 1 : 0;
}

std::string lower(std::string_view s, size_t n) {
    std::string out;
    ncpy(out, s, n);
    return strlwr(out);
}

}  // namespace

int match_wild(std::string_view pattern, std::string_view text) {
    if (pattern == "*") return 1;
    return domatch(text, pattern) == 1;
}

// The value is cut to QP_FIELD characters and each element to 100, both lowercased. Every matching
// element overwrites the result, so the last match decides: "*,!bob" gives 0 for "Bob" and 1 for
// "alice".
int list_match(std::string_view list, std::string_view value) {
    std::string v = lower(value, QP_FIELD);
    int result = 0;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string_view elem = list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // An empty element ends the scan, so in "a,,b" the "b" is never tried.
        if (elem.empty()) break;
        std::string pat = lower(elem, 100);
        bool negative = pat[0] == '!';
        if (negative) pat.erase(0, 1);
        if (match_wild(pat, v)) result = negative ? 0 : 1;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return result;
}

namespace {
// Closes the directory on every return path of the scans below.
struct DirCloser {
    DIR* d;
    ~DirCloser() {
        if (d) closedir(d);
    }
};
}  // namespace

// Appends to names without clearing it and returns only the number added. On the first match
// beyond max it reports the count reached ("maxwild exceeded 3>2" for max 2) and stops. names
// therefore gains at most max entries, in readdir's order.
int wild_find2(const std::string& directory, std::string_view wildcard, std::vector<std::string>& names,
               size_t max) {
    DirCloser dir{opendir(directory.c_str())};
    if (!dir.d) {
        lib_report(0, "Could not read directory file %s: %s", directory.c_str(), strerror(errno));
        return 0;
    }
    int count = 0;
    while (struct dirent* e = readdir(dir.d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (!match_wild(wildcard, e->d_name)) continue;
        if (static_cast<size_t>(count) >= max) {
            lib_report(0, "maxwild exceeded %d>%d", count + 1, static_cast<int>(max));
            break;
        }
        names.emplace_back(e->d_name);
        count++;
    }
    return count;
}

// Stops at the first match; an unreadable directory gives 0 without a report.
int wild_find_any(const std::string& directory, std::string_view wildcard) {
    DirCloser dir{opendir(directory.c_str())};
    if (!dir.d) return 0;
    while (struct dirent* e = readdir(dir.d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (match_wild(wildcard, e->d_name)) return 1;
    }
    return 0;
}
