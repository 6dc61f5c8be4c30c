// The index line: 24 slots, each followed by a tab, then a newline.
#include <cstring>

#include "lib/scan.h"
#include "quillpad/folder/index.h"

static std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

int idx_split_line(std::string_view line, std::string& text, std::array<uint32_t, nhead + 1>& pos) {
    // The line end is not data: drop LF and a CR before it.
    line = without_line_end(line);

    // The slots are the line without its tabs (each cut at IDX_MAX_VALUE), so
    // the text is sized once and filled by plain copies.
    const size_t most = nhead * IDX_MAX_VALUE;
    text.resize(line.size() < most ? line.size() : most);
    char* out = text.data();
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
            pos[static_cast<size_t>(nf)] = static_cast<uint32_t>(len);
            if (n > 0) memcpy(out + len, p, n);
            len += n;
        }
        nf++;
        if (!tab) break;
        p = tab + 1;
    }
    text.resize(len);
    for (int i = nf < nhead ? nf : nhead; i <= nhead; i++) pos[static_cast<size_t>(i)] = static_cast<uint32_t>(len);
    return nf;
}

int idx_parse_line(std::string_view line, IdxRec& rec) {
    rec = IdxRec{};
    IdxRec::Slots& s = rec.slots();
    int nf = idx_split_line(line, s.text, s.pos);
    rec.setmask_ = IdxRec::kAllSet;
    return nf;
}

bool idx_read_record(const std::shared_ptr<const char[]>& file, std::string_view line, size_t tabs,
                     const char* const* first, IdxRec& rec) {
    if (idx_fields(tabs) < IDX_MIN_FIELDS) return false;
    rec.raw_ = line.data();
    rec.raw_len_ = static_cast<uint32_t>(line.size());
    for (int k = 0; k < 3; k++) rec.tab_[k] = static_cast<uint32_t>(first[k] - line.data());
    rec.setmask_ = IdxRec::kAllSet;
    rec.slots_.reset();
    rec.file_ = file;
    return true;
}

// A line as read goes back out unchanged, cut or padded to nslots fields,
// when nothing in it needs rewriting: no CR (which a rewrite turns into a
// blank) and no field that a read would have cut.
static bool copy_line(std::string_view raw, int nslots, std::string& out) {
    if (raw.size() > IDX_MAX_VALUE || memchr(raw.data(), '\r', raw.size())) return false;
    if (const char* tab = mem_nth(raw.data(), raw.size(), '\t', static_cast<size_t>(nslots))) {
        out.append(raw.data(), static_cast<size_t>(tab + 1 - raw.data()));
    } else {
        size_t fields = 1;
        for (const char* p = raw.data(); (p = static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(raw.data() + raw.size() - p)))); p++)
            fields++;
        out.append(raw);
        out.append(static_cast<size_t>(nslots) - fields + 1, '\t');
    }
    out.push_back('\n');
    return true;
}

void idx_format_line(const IdxRec& rec, int nslots, std::string& out) {
    if (nslots > nhead) nslots = nhead;
    if (nslots < 1) nslots = 1;
    if (std::string_view raw = rec.line(); !raw.empty() && copy_line(raw, nslots, out)) return;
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
