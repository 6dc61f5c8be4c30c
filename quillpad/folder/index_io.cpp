// Reading, appending to and rewriting folder indexes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "lib/scan.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/folder/index.h"
#include "quillpad/folder/index_file.h"
#include "quillpad/request/state.h"

namespace {

long leading_number(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    long v = 0;
    std::from_chars(s.data() + i, s.data() + s.size(), v);
    return v;
}

// Logs once per read the first line that lacks slots.
void warn_few_fields(bool& warned, int nf, bool stats) {
    if (warned || nf >= nhead || !(qlog.dodebug || qlog.pre_ini)) return;
    warned = true;
    if (stats)
        imsg("Error: Too few headers(%d) in rec may need rebuid indexes.\n", nf);
    else
        imsg("Error: Too few headers(%d cf %d) in rec may need rebuid indexes.\n", nf, static_cast<int>(nhead));
}

// The whole of f, in a buffer that records can share, with 64 zero bytes
// after the text, so that scans may read whole runs past a line's end. Null (errno set) when reading failed.
std::shared_ptr<char[]> read_all(FILE* f, size_t& size) {
    struct stat st;
    size_t cap = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    cap += 4096;  // room to see that a file grew meanwhile
    std::shared_ptr<char[]> buf(new char[cap]);
    size = 0;
    for (;;) {
        size += fread(buf.get() + size, 1, cap - size, f);
        if (ferror(f)) return nullptr;
        if (size + 64 <= cap) break;
        std::shared_ptr<char[]> bigger(new char[cap * 2]);
        memcpy(bigger.get(), buf.get(), size);
        buf = std::move(bigger);
        cap *= 2;
    }
    memset(buf.get() + size, 0, 64);
    return buf;
}

// Calls fn(line, tabs, first) for every line of text without its line end
// (LF, and a CR before it), with the line's tab count and its first k tabs
// in first[0..k); lines longer than IDX_LINE_CAP are cut there. Empty lines
// are skipped. fn returns false to stop. Returns the number of lines seen.
// text needs the 64 bytes of slack that read_all leaves.
template <size_t k, typename Fn>
int for_each_line(const char* p, size_t size, Fn fn) {
    const char* const end = p + size;
    const char* first[k];
    int lines = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        size_t len = static_cast<size_t>(stop - p);
        if (len > IDX_LINE_CAP) len = IDX_LINE_CAP;
        if (len > 0 && p[len - 1] == '\r' && p + len == stop) len--;
        lines++;
        if (len > 0) {
            size_t tabs = mem_marks(p, len, '\t', first, k, true);
            if (!fn(std::string_view(p, len), tabs, static_cast<const char* const*>(first))) return lines;
        }
        p = nl ? nl + 1 : end;
    }
    return lines;
}

// What a line adds to a folder's statistics, from its tab count and its
// first 15 tabs: the flags lie between the 2nd and 3rd tab, the size between
// the 14th and 15th. Lines with fewer than IDX_MIN_FIELDS fields add nothing.
void count_line(Fld_stats& stats, long long& bytes, std::string_view line, size_t tabs, const char* const* tab) {
    if (tabs < static_cast<size_t>(IDX_MIN_FIELDS - 1)) return;
    stats.msgs++;
    std::string_view flags(tab[1] + 1, static_cast<size_t>(tab[2] - tab[1] - 1));
    if (tabs >= 14) {
        const char* stop = tabs >= 15 ? tab[14] : line.data() + line.size();
        bytes += leading_number(std::string_view(tab[13] + 1, static_cast<size_t>(stop - tab[13] - 1)));
    }
    if (flags.find("read,") == std::string_view::npos) stats.unread++;
    if (flags.find("unseen,") != std::string_view::npos) stats.nnew++;
}

void file_identity(FILE* f, FolderState::StatsMemo& m) {
    struct stat st;
    m.valid = fstat(fileno(f), &st) == 0;
    m.dev = static_cast<uint64_t>(st.st_dev);
    m.ino = static_cast<uint64_t>(st.st_ino);
    m.size = static_cast<uint64_t>(st.st_size);
    m.mtime_ns = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
}

}  // namespace

int fld_readxov(int n) {
    idx_free(fldst.mainidx);
    fldst.curfld = n;
    bool empty_ok = false;
    IdxFile f(idx_open_read(n, true, &empty_ok, false));
    // A rebuild may have used the index meanwhile.
    idx_free(fldst.mainidx);
    fldst.curfld = n;
    if (!f) return empty_ok ? 1 : 0;

    size_t size = 0;
    std::shared_ptr<const char[]> file = read_all(f.get(), size);
    if (!file) {
        int e = errno;
        f_error("Error %d reading index for folder %s:%s", e, fld_file(n, "index.dat").c_str(), strerror(e));
        return 0;
    }
    FolderIndex& idx = fldst.mainidx;
    FolderState::StatsMemo memo;
    file_identity(f.get(), memo);
    memo.folder = n;
    long long bytes = 0;
    bool whole = true;
    // A record line is rarely shorter than 200 bytes.
    size_t guess = size / 200 + 1;
    idx.recs.reserve(guess < IDX_CAPACITY ? guess : IDX_CAPACITY);
    bool warned = false;
    int lines = for_each_line<15>(file.get(), size, [&](std::string_view line, size_t tabs, const char* const* first) {
        count_line(memo.stats, bytes, line, tabs, first);
        // Records are made in place; a line that is none gives its slot back.
        if (idx.max == 0) idx.max = IDX_CAPACITY;
        IdxRec& rec = idx.recs.emplace_back();
        warn_few_fields(warned, idx_fields(tabs), false);
        if (!idx_read_record(file, line, tabs, first, rec)) {
            idx.recs.pop_back();
            return true;
        }
        if (idx.num() + 2 > idx.max) {
            // The capacity rule of every add: num + 3 may not pass max.
            idx.recs.pop_back();
            whole = false;
            return idx_add(idx, IdxRec{}) != 0;
        }
        return true;
    });
    // The file may have grown while it was read: then its statistics are not
    // those of the size it now has.
    memo.valid = memo.valid && whole && memo.size == size;
    memo.stats.size = static_cast<long>(bytes / 1024);
    fldst.stats_memo = memo;
    if (log_topic("index")) imsg("Read index %d %s, %d lines\n", n, fld_file(n, "index.dat").c_str(), lines);
    return 1;
}

int fld_read_stats(int n, Fld_stats& stats) {
    stats = Fld_stats{};
    bool empty_ok = false;
    IdxFile f(idx_open_read(n, false, &empty_ok, true));
    if (!f) return empty_ok ? 1 : 0;

    // The index that fld_readxov read, unchanged since: its figures are known.
    const FolderState::StatsMemo& known = fldst.stats_memo;
    if (known.valid && known.folder == n) {
        FolderState::StatsMemo now;
        file_identity(f.get(), now);
        if (now.valid && now.dev == known.dev && now.ino == known.ino && now.size == known.size &&
            now.mtime_ns == known.mtime_ns) {
            stats = known.stats;
            return 1;
        }
    }

    size_t size = 0;
    std::shared_ptr<const char[]> text = read_all(f.get(), size);
    if (!text) {
        f_error("Error %d reading index for folder %s", errno, fld_file(n, "index.dat").c_str());
        return 0;
    }
    bool warned = false;
    long long bytes = 0;
    int lines = for_each_line<15>(text.get(), size, [&](std::string_view line, size_t tabs, const char* const* tab) {
        warn_few_fields(warned, idx_fields(tabs), true);
        count_line(stats, bytes, line, tabs, tab);
        return true;
    });
    stats.size = static_cast<long>(bytes / 1024);
    imsg("Read fld_stats %d %s, %d lines\n", n, fld_file(n, "index.dat").c_str(), lines);
    return 1;
}

// Same message already in the index: marks it "rkeep," and answers true.
static bool is_duplicate(const IdxRec& rec) {
    std::string_view mid = rec.get(H_MESSAGE_ID);
    bool found = false;
    for (const IdxRec& r : fldst.mainidx.recs) {
        if (rec.has(H_X_UIDL) && r.has(H_X_UIDL) && rec.get(H_X_UIDL) != r.get(H_X_UIDL)) continue;
        // Messages without a Message-ID are told apart by their identity only.
        if (mid.empty() || !rec.has(H_MESSAGE_ID) || !r.has(H_MESSAGE_ID) || r.get(H_MESSAGE_ID) != mid) continue;
        if (rec.has(H_POPHOST) && r.has(H_POPHOST) && rec.get(H_POPHOST) != r.get(H_POPHOST)) continue;
        if (!rec.has(H_POPUSER) || !r.has(H_POPUSER) || rec.get(H_POPUSER) == r.get(H_POPUSER)) {
            found = true;
            break;
        }
    }
    if (found) fld_mark_keep(rec);
    return found;
}

static bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The highest message number in the index (the records added since the
// last call are looked at, all of them after a shrink).
static long index_top_id(FolderIndex& idx) {
    if (idx.numbered > idx.recs.size()) {
        idx.numbered = 0;
        idx.top_id = -1;
    }
    for (; idx.numbered < idx.recs.size(); idx.numbered++) {
        long id = leading_number(idx.recs[idx.numbered].get(H_ID));
        if (id > idx.top_id) idx.top_id = id;
    }
    return idx.top_id;
}

// The user's next message number. The counter lives in user.dat, which a
// request that dies after appending to an index never writes: numbers the
// index already holds, and numbers whose message file is in the folder, are
// passed over, so a new message never shares a number or takes a file.
static int take_next_id() {
    long id = xu.xnextid >= 0 ? xu.xnextid : 0;
    long top = index_top_id(fldst.mainidx);
    if (id <= top) id = top + 1;
    while (id < 2000000000L && file_exists(fld_file(fldst.curfld, "m_" + std::to_string(id) + ".dat"))) id++;
    xu.xnextid = static_cast<int>(id + 1);
    g.ui_changed = true;
    return static_cast<int>(id);
}

int fld_addxov(const IdxRec& rec) { return fld_addxov(rec, {}); }

int fld_addxov(const IdxRec& rec, const std::function<bool(int)>& before_line) {
    if (is_duplicate(rec)) return -1;

    FolderIndex& idx = fldst.mainidx;
    // Refuse before the line is written, so file and memory agree.
    if (idx.num() + 3 > (idx.max ? idx.max : IDX_CAPACITY)) {
        f_error("E34: Folder size exceeded %d  %d", idx.num() + 3, idx.max ? idx.max : IDX_CAPACITY);
        return -1;
    }

    std::string path = fld_file(fldst.curfld, "index.dat");
    IdxFile f(idx_open_write(path, O_CREAT | O_APPEND));
    if (!f) {
        f_error("E35: Could not create %s %s\n", path.c_str(), strerror(errno));
        return -1;
    }

    int id = take_next_id();
    if (before_line && !before_line(id)) return -1;
    IdxRec added = rec;
    added.set(H_ID, std::to_string(id));

    std::string line;
    // A line cut short by an interrupted append must not swallow this one.
    struct stat st;
    if (fstat(fileno(f.get()), &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (pread(fileno(f.get()), &last, 1, st.st_size - 1) == 1 && last != '\n') line.push_back('\n');
    }
    idx_format_line(added, nhead, line);
    // One write keeps the line whole even beside another appender.
    setvbuf(f.get(), nullptr, _IOFBF, line.size() + 1);
    size_t wrote = fwrite(line.data(), 1, line.size(), f.get());
    if (wrote != line.size() || !f.close()) {
        f_error("Could not write index %s %s", path.c_str(), strerror(errno));
        return -1;
    }
    idx_add(idx, std::move(added));
    return id;
}

static int write_tmp(int n, const std::string& tmp, int nslots) {
    IdxFile f(idx_open_write(tmp, O_CREAT | O_TRUNC));
    if (!f) {
        f_error("E35: Could not create %s %s\n", tmp.c_str(), strerror(errno));
        return 0;
    }
    std::string line;
    bool ok = true;
    for (const IdxRec& r : fldst.mainidx.recs) {
        if (r.has_flag("deleted,")) continue;
        line.clear();
        idx_format_line(r, nslots, line);
        if (fwrite(line.data(), 1, line.size(), f.get()) != line.size()) {
            ok = false;
            break;
        }
    }
    if (ok && fflush(f.get()) != 0) ok = false;
    if (!f.close()) ok = false;
    if (!ok) {
        f_error("Could not write index %s %s", tmp.c_str(), strerror(errno));
        remove(tmp.c_str());
        return 0;
    }
    return 1;
}

int fld_write(int n) {
    int nslots = ini_true(I_EXTENDED_INDEX) ? nhead : nhead - 1;
    imsg("Folder index write fld=%d %d", n, nslots);
    std::string tmp = fld_file_new(n);
    std::string path = fld_file(n, "index.dat");
    if (!write_tmp(n, tmp, nslots)) return 0;

    // rename() replaces the old index in one step, so a reader never finds
    // the folder without an index and a crash leaves the old or the new one.
    for (int attempt = 0; attempt < 5; attempt++) {
        if (rename(tmp.c_str(), path.c_str()) == 0) return 1;
        imsg("rename of index file %s failed", tmp.c_str());
        usleep(100000);
    }
    imsg("Deleteing %s as we cant rename it to %s", tmp.c_str(), path.c_str());
    f_error("Could not write index %s %s", path.c_str(), strerror(errno));
    remove(tmp.c_str());
    return 0;
}
