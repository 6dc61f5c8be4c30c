// Flag words of an index record's `_flags` text ("read," "unseen," ...) and the
// numeric bit set of `qxflags:`.
#include <cstdlib>
#include <string>

#include "quillpad/folder/folder_ops.h"

void flag_add(std::string& field, std::string_view word) {
    if (word.empty() || field.find(word) != std::string::npos) return;
    field.insert(0, word);
}

int flag_remove(std::string& field, std::string_view word) {
    if (word.empty()) return 0;
    size_t at = field.find(word);
    if (at == std::string::npos) return 0;
    field.erase(at, word.size());
    return 1;
}

void set_nwflag(std::string& slot, long bit) {
    long v = strtol(slot.c_str(), nullptr, 10);
    slot = std::to_string(v | bit);
}

void clear_nwflag(std::string& slot, long bit) {
    if (bit != 0) slot = "0";
}
