// Rebuilding folder indexes from the message files, and emptying the cache
// of messages that stay on the server.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/index_file.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/fetch_internal.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/request/state.h"

namespace {

long rebuild_hook(int folder) { return fld_idx_rebuild(folder); }

// The index reader finds the rebuild without the request code having to know it.
const bool hooks_installed = (fetch_hooks_install(), true);

// Removing "index.dat" from the index path leaves the directory with its trailing separator, which
// the file paths built later rely on.
std::string folder_dir(int folder) {
    std::string p = fld_file(folder, "index.dat");
    return p.substr(0, p.size() - strlen("index.dat"));
}

// Number in "m_<n>.dat" (any case of "m_"), or -1.
long name_number(const std::string& name) {
    // For "m_42.dat" the result is 42; "m_42x.dat" also gives 42, since ".dat" may stand anywhere
    // after the number. Digits stop being added once the value reaches 1000000000, so
    // "m_12345678901.dat" gives 1234567890.
    if (name.size() < 7 || (name[0] != 'm' && name[0] != 'M') || name[1] != '_') return -1;
    if (name.find(".dat") == std::string::npos) return -1;
    size_t i = 2;
    if (i >= name.size() || !isdigit(static_cast<unsigned char>(name[i]))) return -1;
    long v = 0;
    while (i < name.size() && isdigit(static_cast<unsigned char>(name[i])) && v < 1000000000L) v = v * 10 + (name[i++] - '0');
    return v;
}

// A placeholder written by the fetch has only these headers.
bool placeholder_header(std::string_view line) {
    for (const char* h : {"Subject: ", "Date: ", "From: ", "Fernmail_flags: "})
        if (line.substr(0, strlen(h)) == h) return true;
    return false;
}

// only_placeholder starts true, so a file with no header lines at all counts as a placeholder.
struct FileHead {
    IdxRec rec;
    std::string flags;
    bool have_flags = false;
    bool rbody = false;        // "Fernmail_flags: ... rbody,"
    bool only_placeholder = true;
};

// Reads the header block of a message file (lines cut at 510 bytes; the rest
// of a longer line is skipped, never read as a header of its own).
void read_head(FILE* f, FileHead& h) {
    int last = -1;
    std::string line;
    int c;
    for (;;) {
        line.clear();
        bool any = false;
        while ((c = getc(f)) != EOF && c != '\n') {
            any = true;
            if (line.size() < 510) line.push_back(static_cast<char>(c));
        }
        // End of file with no characters means the header block ended without a blank line.
        if (!any && c == EOF) return;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) return;
        if (!placeholder_header(line)) h.only_placeholder = false;
        if (line.compare(0, 15, "Fernmail_flags:") == 0) {
            // The value starts after "Fernmail_flags: " (16 characters); the "rbody," test runs on
            // the raw value before fetch_clean.
            std::string v = line.size() > 16 ? line.substr(16) : std::string();
            if (v.find("rbody,") != std::string::npos) h.rbody = true;
            h.flags = fetch_clean(v);
            h.have_flags = true;
            last = -1;
            continue;
        }
        rec_header_line(h.rec, line, &last);
        // A last header line without a newline has been handled above, so reading stops here.
        if (c == EOF) return;
    }
}

}  // namespace

// The installer only assigns the rebuild pointer, so the call made during static initialization
// and any later explicit call leave the same state.
void fetch_hooks_install() {
    (void)hooks_installed;
    fld_hooks.rebuild = rebuild_hook;
}

// The main index is emptied and refilled from the folder's m_<n>.dat files in number order, then
// written. The result is the total bytes of the files added, or -1 when the write fails.
long fld_idx_rebuild(int folder) {
    idx_free(fldst.mainidx);
    fldst.curfld = folder;
    std::string dir = folder_dir(folder);
    std::vector<std::pair<long, std::string>> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (files.size() >= static_cast<size_t>(REBUILD_MAX_NAMES)) break;
            std::string name = e->d_name;
            long n = name_number(name);
            if (n >= 0) files.emplace_back(n, name);
        }
        closedir(d);
    }
    // Sorting the pairs orders records by file number, so ids ascend; "m_5.dat" and "M_5.dat" both
    // stay and get the same id.
    std::sort(files.begin(), files.end());
    imsg("Create new index for folder %d %d files\n", folder, static_cast<int>(files.size()));

    int entry = xu.xpop_cur >= 0 && xu.xpop_cur < MAX_POP ? xu.xpop_cur : 0;
    long total = 0;
    for (const auto& [id, name] : files) {
        // The REBUILD_MAX_RECS cap stops the rebuild; files past it get no record.
        if (fldst.mainidx.num() >= REBUILD_MAX_RECS) break;
        std::string path = dir + name;
        FILE* f = fopen(path.c_str(), "re");
        if (!f) {
            imsg("Can't open %s\n", path.c_str());
            continue;
        }
        imsg("Processing file %s\n", path.c_str());
        FileHead h;
        read_head(f, h);
        fclose(f);
        // A file is deleted only when it has the rbody flag and also nothing but the placeholder
        // headers; a fully fetched message with rbody is indexed.
        if (h.rbody && h.only_placeholder) {
            // Its record is gone; the message is still on the server and
            // is listed again by the next fetch.
            imsg("rebuild_index: rbody msg delete and skip\n");
            remove(path.c_str());
            continue;
        }
        IdxRec& rec = h.rec;
        if (h.have_flags) imsg("rebuild_index: Using fernmail_flags found in msg = %s\n", h.flags.c_str());
        rec.set(H_FLAGS, h.have_flags ? h.flags : std::string());
        rec.set(H_ID, std::to_string(id));
        // xnextid is raised past the highest file number, so a new message cannot reuse a number
        // found on disk.
        if (xu.xnextid <= id) xu.xnextid = static_cast<int>(id + 1);
        long size = fetch_file_size(path);
        rec.set(H_BYTES, std::to_string(size));
        // "X-UIDL: id" matches the slot with the blank after the colon.
        std::string own(rec.get(H_X_UIDL));
        // Leading blanks and tabs are removed; a value made only of blanks becomes empty.
        own.erase(0, own.find_first_not_of(" \t") == std::string::npos ? own.size() : own.find_first_not_of(" \t"));
        rec.set(H_X_UIDL, own);
        // The identity falls back in this order: Message-ID, then Date, then the file number, so
        // each record gets a non-empty X-UIDL.
        if (rec.get(H_X_UIDL).empty()) {
            if (!rec.get(H_MESSAGE_ID).empty()) rec.set(H_X_UIDL, rec.get(H_MESSAGE_ID));
            else if (!rec.get(H_DATE).empty()) rec.set(H_X_UIDL, rec.get(H_DATE));
            else rec.set(H_X_UIDL, std::to_string(id));
        }
        if (rec.get(H_MESSAGE_ID).empty()) rec.set(H_MESSAGE_ID, rec.get(H_X_UIDL));
        if (rec.get(H_SUBJECT).empty()) rec.set(H_SUBJECT, lang_get("(no subject)"));
        // Each rebuilt record is marked local and tagged with the current entry's host, user and
        // port text.
        rec.set(H_REMOTE, "0");
        rec.set(H_POPHOST, get_host(entry));
        rec.set(H_POPUSER, xu.xpop_user[static_cast<size_t>(entry)]);
        rec.set(H_POP_PORT, pop_sport(entry));
        // Every header slot gets a value, empty where the file had none.
        for (int s = 0; s < nhead; s++)
            if (!rec.has(s)) rec.set(s, "");
        // A refused add ends the loop, but the records added so far are still written.
        if (!idx_add(fldst.mainidx, std::move(rec))) break;
        total += size;
    }
    g.ui_changed = true;
    if (!fld_write(folder)) return -1;
    return total;
}

// Removes the cached files of messages kept on the server. With `all` false, only records of the
// current fetch entry are removed; with `purge` it runs even when every entry deletes from the
// server. The result is the number of records handled.
int empty_remote_newmail(bool all, bool purge) {
    bool verbose = !purge || log_topic("purge");
    bool any_keep = false;
    for (int e = 0; e < MAX_POP; e++)
        if (!xu.xpop_del[static_cast<size_t>(e)]) any_keep = true;
    // When every entry deletes from the server, nothing is cached remotely, so a non-purge call
    // does nothing.
    if (!any_keep && !purge) {
        imsg("Not emptying remote new mail cache as no del from server settings");
        return 0;
    }
    if (!fld_readxov(0)) {
        imsg("Not emptying remote new mail cache as fld read failed");
        return 0;
    }
    if (fldst.mainidx.num() == 0) {
        if (verbose) imsg("Remote new mail cache empty");
        return 0;
    }
    if (verbose) imsg("Emptying remote new mail cache");
    g.ui_changed = true;
    // "unseen," is taken off every record, local ones too, before remote ones are chosen.
    for (IdxRec& r : fldst.mainidx.recs) rec_flag_remove(r, "unseen,");
    bool keep_index = ini_true(I_KEEP_INDEX);
    int entry = fetch_entry();
    int removed = 0;
    for (int i = 0; i < fldst.mainidx.num(); i++) {
        IdxRec* r = fld_getrec(i);
        if (r->get(H_REMOTE).empty()) {
            imsg("no remote setting for msg %d", fld_get_id(i));
            continue;
        }
        if (!fld_get_remote(i)) {
            if (verbose && purge) imsg("ER: Keeping local item %d %s", fld_get_id(i), std::string(r->get(H_SUBJECT)).c_str());
            continue;
        }
        if (!all && !fetch_from_entry(*r, entry)) continue;
        std::string path = fld_item(0, fld_get_id(i));
        // A file that cannot be removed still counts, and its record is still flagged or dropped.
        if (!fetch_remove_file(path)) imsg("ER: Cannot remove file %d %s\n", fld_get_id(i), strerror(errno));
        removed++;
        // With keep_index the record stays and is flagged "new,"; otherwise it leaves the index.
        if (keep_index) {
            r->flag_add("new,");
        } else {
            fld_delrec(i);
        }
    }
    // The index is rewritten only when something was removed.
    if (removed) fld_write(0);
    return removed;
}

// Empties the whole remote cache, then finds the highest folder number with an index file or
// directory. Unnamed folders up to that number get "folder <n>" names, each named folder is
// rebuilt, and xdiskuse becomes the sum of their sizes.
int fld_rebuild_all() {
    empty_remote_newmail(true, false);
    int last = 0;
    for (int n = 0; n < MAX_FLD; n++) {
        struct stat st;
        if (stat(fld_file(n, "index.dat").c_str(), &st) == 0 || stat(folder_dir(n).c_str(), &st) == 0) {
            last = n;
            if (xu.xfld_name[static_cast<size_t>(n)].empty()) xu.xfld_name[static_cast<size_t>(n)] = "folder " + std::to_string(n);
        }
    }
    // nxfld only grows here, so folders counted earlier beyond the last found one stay in the
    // count.
    if (xu.nxfld < last + 1) xu.nxfld = last + 1;
    long total = 0;
    bool ok = true;
    for (int n = 0; n < xu.nxfld; n++) {
        if (xu.xfld_name[static_cast<size_t>(n)].empty()) continue;
        long got = fld_idx_rebuild(n);
        // A failed folder still lets the rest rebuild; its size is left out and the result is 0.
        if (got < 0) ok = false;
        else total += got;
    }
    xu.xdiskuse = total;
    g.ui_changed = true;
    user_write();
    return ok ? 1 : 0;
}
