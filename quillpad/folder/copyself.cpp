// Filing a copy of a sent message in the copies folder.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/folder/folder_ops.h"

namespace {

// Header slot whose name the line starts with (slots 1..23), or -1.
int slot_of(const std::string& line) {
    // Returns the first slot, in h_names order, whose name is a case-insensitive prefix of the
    // line. A name that is also the start of a longer name listed later would take that longer
    // header's lines.
    for (int s = 1; s < nhead; s++) {
        size_t n = strlen(h_names[s]);
        if (line.size() >= n && strncasecmp(line.c_str(), h_names[s], n) == 0) return s;
    }
    return -1;
}

// The value starts after name_len characters and any blanks or tabs that follow them. Trailing
// blanks are kept.
std::string value_after(const std::string& line, size_t name_len) {
    size_t p = name_len;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) p++;
    return line.substr(p);
}

}  // namespace

// Returns 1 without doing anything when copies are off or the copies folder is not a named slot.
// Returns 0 when the file cannot be opened, the folder stack cannot be pushed, or the copy fails.
int do_copyself(const char* path, int lines, int has_attachment) {
    if (!xu.xcopyself || xu.xcopyfld < 0 || xu.xcopyfld >= MAX_FLD ||
        xu.xfld_name[static_cast<size_t>(xu.xcopyfld)].empty())
        return 1;
    imsg("Adding message %s to folder %d isattach=%d\n", path, xu.xcopyfld, has_attachment);
    FILE* f = fopen(path, "rb");
    if (!f) {
        f_error(lang_get("Could not open %s\n"), path);
        return 0;
    }
    IdxRec rec;
    int last = -1;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        bool whole = !line.empty() && line.back() == '\n';
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // An incomplete line is only the first chunk fgets returned. The rest of that physical
        // line is read and thrown away, so it cannot come back as a new header line.
        if (!whole) {  // a longer line: keep its first 510 characters
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
        }
        // The first empty line, or one of only CR characters, ends the header. The body is never
        // parsed.
        if (line.empty()) break;
        // A folded line is joined directly to the previous value. After an unknown header, last is
        // -1, so its continuation lines are dropped.
        if ((line[0] == ' ' || line[0] == '\t') && last >= 0) {
            rec.set(last, std::string(rec.get(last)) + line);
            continue;
        }
        int s = slot_of(line);
        // Checked after slot_of, so a Priority line is always stored as X-Priority. This holds
        // even if some slot name also matches it.
        if (strncasecmp(line.c_str(), "priority:", 9) == 0) {
            rec.set(H_X_PRIORITY, value_after(line, 9));
            last = H_X_PRIORITY;
            continue;
        }
        last = s;
        if (s >= 0) rec.set(s, value_after(line, strlen(h_names[s])));
    }
    fclose(f);
    // Seconds since the epoch serve as the UIDL. They are also the Message-ID when the message has
    // none.
    std::string uidl = std::to_string(static_cast<long>(time(nullptr)));
    rec.set(H_X_UIDL, uidl);
    struct stat st;
    // A file that cannot be stat'ed is recorded as 0 bytes.
    rec.set(H_BYTES, std::to_string(stat(path, &st) == 0 ? static_cast<long>(st.st_size) : 0L));
    if (lines >= 0) rec.set(H_LINES, std::to_string(lines));
    if (!rec.has(H_SUBJECT) || rec.get(H_SUBJECT).empty()) rec.set(H_SUBJECT, lang_get("(no subject)"));
    if (!rec.has(H_MESSAGE_ID) || rec.get(H_MESSAGE_ID).empty()) rec.set(H_MESSAGE_ID, uidl);
    rec.set(H_FLAGS, has_attachment ? "read,file," : "read,");
    rec.set(H_REMOTE, "0");
    // Every path after a successful push reaches the fld_pop below.
    if (!fld_push()) return 0;
    int ok = 0;
    if (fld_readxov(xu.xcopyfld)) {
        // Error text length before adding. If fld_addxov refuses the record without adding any
        // error text, it is taken as a copy already in the folder, and the call still succeeds.
        const size_t errs = strlen(f_error_text());
        int id = fld_addxov(rec);
        if (id < 0) {
            if (strlen(f_error_text()) == errs) {
                imsg("Already have a copy in folder so not copying\n");
                ok = 1;
            }
        } else if (lib_copy_file(path, fld_msg_path(xu.xcopyfld, id))) {
            ok = 1;
        } else {
            // The record just added is deleted and the index written again, so the folder keeps no
            // record without its file.
            f_error(lang_get("Could not copy file %s %s\n"), path, fld_msg_path(xu.xcopyfld, id).c_str());
            int j = fld_findid(id);
            if (j >= 0) {
                fld_delrec(j);
                fld_write(xu.xcopyfld);
            }
        }
    }
    fld_pop();
    return ok;
}
