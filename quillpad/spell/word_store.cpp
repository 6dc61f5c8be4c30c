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

#include "quillpad/spell/spell.h"

SpellStore sstore;

void* SpellArena::take(size_t n, size_t align) {
    size_t at = (used + align - 1) / align * align;
    if (blocks.empty() || at + n > size) {
        // A word longer than a block gets a block of its own size.
        size = std::max(n, SPELL_ARENA_BLOCK);
        blocks.emplace_back(new char[size]);
        at = 0;
    }
    used = at + n;
    return blocks.back().get() + at;
}

int spell_bucket(std::string_view word) {
    // Bytes as signed characters widened to 32 bits, then reduced as
    // unsigned numbers: the stored lists were bucketed this way.
    auto part = [](char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) % 26; };
    uint32_t b0 = word.empty() ? 0 : part(word[0]);
    uint32_t b1 = word.size() < 2 ? 0 : part(word[1]);
    return static_cast<int>(b0 * 26 + b1);
}

void spell_add(std::string_view word) {
    if (word.empty()) return;
    char* text = static_cast<char*>(sstore.texts.take(word.size(), 1));
    memcpy(text, word.data(), word.size());
    auto* node = static_cast<SpellNode*>(sstore.nodes.take(sizeof(SpellNode), alignof(SpellNode)));
    int b = spell_bucket(word);
    *node = SpellNode{text, static_cast<unsigned>(word.size()), sstore.bucket[b]};
    sstore.bucket[b] = node;
    sstore.words++;
}

namespace {

bool main_separator(char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool user_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The main list: words separated by blanks and line ends, read in blocks.
// A word that runs over the end of a block is carried to the next one.
int load_main(const std::string& path, std::string& error_text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_text = "Could not read " + path + " " + strerror(errno) + "\n";
        return 0;
    }
    std::unique_ptr<char[]> block(new char[SPELL_READ_BLOCK]);
    std::string carry;
    for (;;) {
        ssize_t n = read(fd, block.get(), SPELL_READ_BLOCK);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const char* p = block.get();
        const char* end = p + n;
        while (p < end) {
            const char* start = p;
            while (p < end && !main_separator(*p)) p++;
            if (p == end) {  // the word may go on in the next block
                carry.append(start, p);
                break;
            }
            if (carry.empty()) {
                spell_add(std::string_view(start, p - start));
            } else {
                carry.append(start, p);
                spell_add(carry);
                carry.clear();
            }
            p++;
        }
    }
    spell_add(carry);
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
