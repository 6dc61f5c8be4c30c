// The word store: 729 buckets of singly linked words, filled from the main
// list and the user's list in one pass each, looked up one bucket at a time.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "quillpad/spell/spell.h"

SpellStore sstore;

void SpellArena::grow(size_t n) {
    // A word longer than a block gets a block of its own size.
    size = std::max(n, SPELL_ARENA_BLOCK);
    blocks.emplace_back(new char[size]);
    used = 0;
}

namespace {

// (byte as a signed character, widened to 32 bits, as an unsigned number)
// mod 26, for every byte: the stored lists were bucketed this way.
struct BucketPart {
    uint8_t of[256] = {};
    constexpr BucketPart() {
        for (int c = 0; c < 256; c++)
            of[c] = static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) % 26);
    }
};
constexpr BucketPart kPart;

}  // namespace

int spell_bucket(std::string_view word) {
    unsigned b0 = word.empty() ? 0 : kPart.of[static_cast<unsigned char>(word[0])];
    unsigned b1 = word.size() < 2 ? 0 : kPart.of[static_cast<unsigned char>(word[1])];
    return static_cast<int>(b0 * 26 + b1);
}

void spell_link(const char* text, size_t len) {
    int b = spell_bucket(std::string_view(text, len));
    SpellNode* node = sstore.nodes.take<SpellNode>();
    *node = SpellNode{text, static_cast<unsigned>(len), sstore.bucket[b]};
    sstore.bucket[b] = node;
    sstore.words++;
}

void spell_add(std::string_view word) {
    if (word.empty()) return;
    char* text = sstore.texts.take<char>(word.size());
    memcpy(text, word.data(), word.size());
    spell_link(text, word.size());
}

namespace {

// Separators of the main list: blank, CR, LF.
struct MainSeparators {
    bool is[256] = {};
    constexpr MainSeparators() { is[' '] = is['\r'] = is['\n'] = true; }
};
constexpr MainSeparators kMainSep;

bool user_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr size_t kLongestWord = 1000;  // longer pieces of a main list are no words

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The main list: words separated by blanks and line ends. Each block is
// read straight into the text arena and the words stay where they were
// read, so loading copies nothing; a word that runs over the end of a
// block is carried to the start of the next one.
int load_main(const std::string& path, std::string& error_text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_text = "Could not read " + path + " " + strerror(errno) + "\n";
        return 0;
    }
    SpellArena& texts = sstore.texts;
    std::string carry;
    bool overlong = false;  // inside a piece too long to be a word
    for (;;) {
        char* region = texts.reserve(carry.size() + SPELL_READ_BLOCK);
        memcpy(region, carry.data(), carry.size());
        ssize_t n = read(fd, region + carry.size(), SPELL_READ_BLOCK);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const char* end = region + carry.size() + n;
        const char* p = region;
        const char* kept = region;  // end of the last complete word's separator
        for (;;) {
            const char* start = p;
            while (p < end && !kMainSep.is[static_cast<unsigned char>(*p)]) p++;
            if (p == end) break;
            if (overlong)
                overlong = false;
            else if (p > start)
                spell_link(start, static_cast<size_t>(p - start));
            kept = ++p;
        }
        texts.commit(static_cast<size_t>(kept - region));
        carry.assign(kept, end);
        if (carry.size() > kLongestWord) {
            carry.clear();
            overlong = true;
        }
    }
    if (!overlong) spell_add(carry);
    close(fd);
    return 1;
}

// The user's list: lines of at most 998 characters, words lower-cased.
void load_user(const std::string& path) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return;  // a user without a list of their own
    char line[SPELL_USER_LINE + 2];
    while (fgets(line, sizeof line, f)) {
        char* p = line;
        while (*p) {
            while (*p && user_separator(*p)) p++;
            char* start = p;
            while (*p && !user_separator(*p)) {
                *p = ascii_lower(*p);
                p++;
            }
            spell_add(std::string_view(start, p - start));
        }
    }
    fclose(f);
}

}  // namespace

int spell_init(const std::string& main_path, const std::string& user_path, std::string& error_text) {
    if (!load_main(main_path, error_text)) return 0;
    if (!user_path.empty()) load_user(user_path);
    return 1;
}

int spell_find(std::string_view word) {
    char low[SPELL_WORD_MAX];
    size_t n = std::min(word.size(), SPELL_WORD_MAX);
    for (size_t i = 0; i < n; i++) low[i] = ascii_lower(word[i]);
    std::string_view key(low, n);
    for (const SpellNode* w = sstore.bucket[spell_bucket(key)]; w; w = w->next)
        if (w->len == n && memcmp(w->word, low, n) == 0) return 1;
    return 0;
}

void spell_store_reset() { sstore = SpellStore{}; }
