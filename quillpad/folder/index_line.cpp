// The index line: 24 slots, each followed by a tab, then a newline.
#include <cstring>

#include "quillpad/folder/index.h"

int idx_parse_line(std::string_view line, IdxRec& rec) {
    // The line end is not data: drop LF and a CR before it.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The slots are the line without its tabs (each cut at IDX_MAX_VALUE), so
    // the text is sized once and filled by plain copies: this runs for every
    // message of a folder on every list page.
    const size_t most = nhead * IDX_MAX_VALUE;
    rec.text.resize(line.size() < most ? line.size() : most);
    char* out = rec.text.data();
    size_t len = 0;
    int nf = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    // Every tab ends a field; the text after the last tab is one more field.
    while (nf < IDX_MAX_FIELDS) {
        const char* tab = p < end ? static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(end - p))) : nullptr;
        const char* stop = tab ? tab : end;
        if (nf < nhead) {
            size_t n = static_cast<size_t>(stop - p);
            if (n > IDX_MAX_VALUE) n = IDX_MAX_VALUE;
            rec.pos[nf] = static_cast<uint32_t>(len);
            if (n > 0) memcpy(out + len, p, n);
            len += n;
        }
        nf++;
        if (!tab) break;
        p = tab + 1;
    }
    rec.text.resize(len);
    for (int i = nf < nhead ? nf : nhead; i <= nhead; i++) rec.pos[i] = static_cast<uint32_t>(len);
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
