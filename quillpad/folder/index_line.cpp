// The index line: 24 slots, each followed by a tab, then a newline.
#include <cstring>

#include "quillpad/folder/index.h"

int idx_parse_line(std::string_view line, IdxRec& rec) {
    // The line end is not data: drop LF and a CR before it.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    rec.text.clear();
    rec.text.reserve(line.size() < nhead * IDX_MAX_VALUE ? line.size() : nhead * IDX_MAX_VALUE);
    int nf = 0;
    size_t at = 0;
    // Every tab ends a field; the text after the last tab is one more field.
    while (nf < IDX_MAX_FIELDS) {
        size_t tab = line.find('\t', at);
        std::string_view field = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
        if (nf < nhead) {
            rec.pos[nf] = static_cast<uint32_t>(rec.text.size());
            rec.text.append(field.substr(0, IDX_MAX_VALUE));
        }
        nf++;
        if (tab == std::string_view::npos) break;
        at = tab + 1;
    }
    for (int i = nf < nhead ? nf : nhead; i <= nhead; i++) rec.pos[i] = static_cast<uint32_t>(rec.text.size());
    rec.setmask = (1u << nhead) - 1;
    return nf;
}

void idx_format_line(const IdxRec& rec, int nslots, std::string& out) {
    if (nslots > nhead) nslots = nhead;
    for (int i = 0; i < nslots; i++) {
        std::string_view v = rec.get(i);
        size_t start = out.size();
        out.append(v);
        // A tab, CR or LF inside a value would split the line or the record.
        for (size_t k = start; k < out.size(); k++) {
            char c = out[k];
            if (c == '\t' || c == '\r' || c == '\n') out[k] = ' ';
        }
        out.push_back('\t');
    }
    out.push_back('\n');
}
