// The spelling checker: the word store, the similarity scoring, the word
// scanner and the check that runs over several requests.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- word store ----

inline constexpr int SPELL_BUCKETS = 729;         // only 0..675 are ever used
inline constexpr size_t SPELL_ARENA_BLOCK = 60000;  // arena blocks for nodes and texts
inline constexpr size_t SPELL_WORD_MAX = 100;       // characters of a looked-up word
inline constexpr size_t SPELL_READ_BLOCK = 10000;   // main list read in blocks of this
inline constexpr size_t SPELL_USER_LINE = 998;      // characters of a user-list line
inline constexpr int SPELL_SUGGEST_MAX = 20;        // suggestions offered
inline constexpr int SPELL_CANDIDATES_MAX = 4001;   // words of a bucket that get scored

// A word of the store: singly linked in its bucket, newest first.
struct SpellNode {
    const char* word;
    unsigned len;
    SpellNode* next;
};

// Words live in arena blocks that grow and are never freed: the process
// ends with the request, and the main list is loaded on every spelling
// request, so loading must not allocate per word.
struct SpellArena {
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t size = 0;  // bytes of the last block
    size_t used = 0;  // bytes used in the last block

    // At least n free bytes at the end of the last block (a new block when
    // they are not there); nothing is taken until commit.
    char* reserve(size_t n) {
        if (blocks.empty() || used + n > size) grow(n);
        return blocks.back().get() + used;
    }
    void commit(size_t n) { used += n; }
    // n bytes aligned for T (a power of two).
    template <class T>
    T* take(size_t n = sizeof(T)) {
        used = (used + alignof(T) - 1) & ~(alignof(T) - 1);
        char* p = reserve(n);
        commit(n);
        return reinterpret_cast<T*>(p);
    }

private:
    void grow(size_t n);
};

struct SpellStore {
    std::array<SpellNode*, SPELL_BUCKETS> bucket{};
    SpellArena nodes, texts;
    long words = 0;
    bool loaded = false;  // spell_load ran in this request
};
extern SpellStore sstore;

// Bucket of a word: from its first two bytes taken as signed values.
int spell_bucket(std::string_view word);
// Adds a word as given (no case change) at the head of its bucket.
void spell_add(std::string_view word);
// The same for a word whose text already lies in the text arena.
void spell_link(const char* text, size_t len);
// Loads the main list (required) and the user list (may be missing). On
// failure error_text holds "Could not read <path> <system error>".
int spell_init(const std::string& main_path, const std::string& user_path, std::string& error_text);
// The template directory's "words.dat" and the user's "words.usr", once per
// request; on failure the error is on the page.
int spell_load();
// Path of the main word list for this request.
std::string spell_main_path();
// The word, lower-cased (at most 100 characters), is in the store.
int spell_find(std::string_view word);
// Up to 20 words of the word's bucket, closest first.
std::vector<std::string> spell_similar(std::string_view word);
// Similarity of candidate to word: higher is closer; may be negative.
int spell_score(std::string_view word, std::string_view candidate);
// Forget every word (tests run several requests in one process).
void spell_store_reset();

// ---- scanner ----

inline constexpr size_t SPELL_SCAN_MIN = 3;   // shorter words are not checked
inline constexpr size_t SPELL_SCAN_MAX = 29;  // nor longer ones

struct ScanWord {
    size_t at;              // byte offset in the text
    std::string_view word;  // view into the text
};
// The next word to check at or after pos; pos moves past it. Nothing when
// the text is used up.
std::optional<ScanWord> spell_next_word(std::string_view text, size_t& pos);

// ---- the check across requests ----

inline constexpr int SPELL_READ_STOP = 999;      // reading stops at this entry: a check holds fewer words
inline constexpr size_t SPELL_FIELD_MAX = 511;   // characters of a stored field
inline constexpr size_t SPELL_GROW_MAX = 900;    // a replacement may add this much
inline constexpr size_t SPELL_PAGE_MAX = 70000;  // bytes of the marked-up text
inline constexpr int SPELL_ATTACH = 4;

struct SpellWord {
    long at = 0;       // byte offset in the text
    std::string word;  // as it stands in the text
};

// The stored message and its unknown words ("spell.dat", "spell.msg").
struct SpellCheck {
    std::string to, cc, bcc, reply, subject, pgpto;
    std::string fwdedit;  // the check started from the edited-forward form
    std::array<std::string, SPELL_ATTACH> attach;
    std::string text;
    std::vector<SpellWord> words;
    bool loaded = false;  // read (or made) in this request
};
extern SpellCheck scheck;

// Writes "spell.msg" and "spell.dat" of the current user from scheck; on
// failure the error is on the page.
int spell_write_msg();
int spell_write_dat();
// Loads both check files into scheck; 0 after showing an error.
int read_spell();
// Text of "spell.dat" for scheck (what spell_write_dat writes).
std::string spell_dat_text(const SpellCheck& c);
// Parses the text of "spell.dat" into c (fields and words); returns false
// when reading stopped at the word limit.
bool spell_dat_parse(std::string_view text, SpellCheck& c);
// Replaces `old_word` at `offset` of text by `new_word`; 0 after an error.
int str_replace(std::string& text, size_t offset, std::string_view old_word, std::string_view new_word);
// Replaces word n of the stored message and stores the message again: 1
// when done, 0 after showing an error, -1 when there is no word n (logged,
// nothing changed).
int spell_change(int n, std::string_view new_word);
// The stored word n when it still stands at its offset of the text.
bool spell_word_in_place(const SpellCheck& c, size_t n);

// The text with every unknown word as a link to its suggestion page, the
// rest HTML-encoded and wrapped; false after the "too many" error.
bool spell_markup(const SpellCheck& c, std::string& out, int& nwrong);
// The check page: "spell_list", "nwrong", template "sp_show".
int r_spell_show();
// A compose or spelling page was shown: the idle time-out waits (user data
// "sw").
void spell_page_shown();

// ---- the user's word list ("words.usr") ----

inline constexpr size_t SPELL_USER_LIST_MAX = 65536;  // bytes of words.usr

// Splits a text into words at the separators of the edit page.
std::vector<std::string> spell_split_words(std::string_view text);
// The words of the user's list as the edit page shows them.
std::string spell_user_words_text();

void spell_check_reset();
