// Similarity of two words and the suggestions for an unknown word.
#include <algorithm>
#include <cstring>
#include <utility>

#include "quillpad/spell/spell.h"

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Letters are used up as they match (set to 0), so that one letter counts
// once: same place 3, one place to the right 2, two places to the right 1;
// each letter of length difference costs 1. Positions past the end of the
// word hold 0 and match nothing.
int spell_score(std::string_view word, std::string_view candidate) {
    const size_t c_len = candidate.size();
    std::string w(std::max(word.size(), c_len) + 1, '\0');
    std::copy(word.begin(), word.end(), w.begin());
    std::string c(candidate);
    int score = 0;
    for (size_t i = 0; i < c_len; i++) {
        if (w[i] != '\0' && w[i] == c[i]) {
            score += 3;
            w[i] = c[i] = '\0';
        }
    }
    for (size_t i = 1; i < c_len; i++) {
        if (c[i] != '\0' && c[i] == w[i - 1]) {
            score += 2;
            w[i - 1] = c[i] = '\0';
        }
    }
    for (size_t i = 2; i < c_len; i++) {
        if (c[i] != '\0' && c[i] == w[i - 2]) {
            score += 1;
            w[i - 2] = c[i] = '\0';
        }
    }
    long diff = static_cast<long>(c_len) - static_cast<long>(word.size());
    return score - static_cast<int>(diff < 0 ? -diff : diff);
}

std::vector<std::string> spell_similar(std::string_view word) {
    std::string low(word.substr(0, SPELL_WORD_MAX));
    for (char& ch : low) ch = ascii_lower(ch);
    std::vector<std::pair<int, std::string_view>> scored;
    for (const SpellNode* n = sstore.bucket[spell_bucket(low)]; n; n = n->next) {
        if (static_cast<int>(scored.size()) >= SPELL_CANDIDATES_MAX) break;
        std::string_view cand(n->word, n->len);
        scored.emplace_back(spell_score(low, cand), cand);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (const auto& [score, cand] : scored) {
        if (static_cast<int>(out.size()) >= SPELL_SUGGEST_MAX) break;
        // A word in both lists is offered once.
        if (std::find(out.begin(), out.end(), cand) != out.end()) continue;
        out.emplace_back(cand);
    }
    return out;
}
