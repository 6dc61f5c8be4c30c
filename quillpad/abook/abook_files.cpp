// Address book files: loading into the request's cache, alias look-up,
// sorted storing and removal.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/nlib.h"
#include "quillpad/abook/abook.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"

// The request's book cache: load_book fills it, addr_book_write stores what it wrote, abook_del
// drops an entry, and abook_reset empties both maps.
AbookState abooks;

namespace {

// Picks which map of abooks a load uses and which wording its log lines get.
enum class Kind { personal, group };

// Reads a whole file. -1 when it cannot be opened (errno kept), else the
// bytes read, which may be fewer than the file's size after a read error.
long read_whole(const std::string& path, std::string& text, long* size) {
    // The size comes from seeking to the end; a failed seek gives -1, which is stored as size 0.
    // Reads interrupted by a signal are retried, and any other error ends the loop with the bytes
    // read so far.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    off_t end = lseek(fd, 0, SEEK_END);
    *size = end > 0 ? static_cast<long>(end) : 0;
    lseek(fd, 0, SEEK_SET);
    text.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return static_cast<long>(text.size());
}

// The cached text of a book file, loading it on first use.
std::string load_book(Kind kind, const std::string& path) {
    // A hit returns a copy of the cached text, including the empty text cached for a new personal
    // book.
    auto& cache = kind == Kind::personal ? abooks.books : abooks.gbooks;
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    // The limit counts distinct paths already cached. A book past it comes back empty and is not
    // cached, so each later look-up logs again.
    if (static_cast<int>(cache.size()) >= ABOOK_CACHE_MAX) {
        imsg(kind == Kind::personal ? "Too many address books\n" : "Too many group address books\n");
        return {};
    }
    std::string text;
    long size = 0;
    long got = read_whole(path, text, &size);
    if (got < 0) {
        // A missing personal book is created empty with mode 0600 (O_EXCL leaves a file made
        // meanwhile alone) and cached as empty, so it is not opened again. A missing group book is
        // only logged and not cached.
        if (kind == Kind::personal && errno == ENOENT) {
            // A book named in the user's list but not written yet.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
            cache[path] = "";
            return {};
        }
        imsg(kind == Kind::personal ? "Can't open new address book %s\n" : "Can't open group address book %s\n",
             path.c_str());
        return {};
    }
    // A read that got less than half the reported size counts as failed and is not cached: for
    // size 1000, 400 bytes fail, while 600 bytes are cached as they are.
    if (got < size / 2) {
        imsg(kind == Kind::personal ? "Read failed on address book %d/%d\n" : "Read failed on group address book %d/%d\n",
             static_cast<int>(got), static_cast<int>(size));
        return {};
    }
    cache[path] = text;
    return text;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Finds `alias` as an entry of a book text: at the start of a line, then
// blanks, then "=". The value runs from after "=" and its blanks to the end
// of the line.
bool find_entry(const std::string& book, std::string_view alias, std::string& value) {
    // An empty alias would be found at every line start.
    if (alias.empty()) return false;
    // Each occurrence is tried in turn; one not at a line start, or not followed by blanks and
    // "=", is skipped. For "bob=1\nbo = x" and alias "bo", the hit at 0 fails at "b" and the one
    // at 6 gives "x".
    for (size_t at = book.find(alias); at != std::string::npos; at = book.find(alias, at + 1)) {
        if (at > 0 && book[at - 1] != '\n') continue;
        size_t p = at + alias.size();
        while (p < book.size() && blank(book[p])) p++;
        if (p >= book.size() || book[p] != '=') continue;
        p++;
        while (p < book.size() && blank(book[p])) p++;
        size_t end = book.find('\n', p);
        value = book.substr(p, end == std::string::npos ? std::string::npos : end - p);
        while (!value.empty() && value.back() == '\r') value.pop_back();
        return true;
    }
    return false;
}

// Writes a file through a temporary file and a rename.
bool write_replace(const std::string& path, std::string_view text) {
    // The process id keeps two processes writing the same book from sharing a temporary file. The
    // rename replaces the book in one step, so readers see the old text or the new one.
    std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        f_error(lang_get("Can't open address book for write %s\n"), path.c_str());
        return false;
    }
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    // The rename happens only when every byte was written and close succeeded; otherwise the
    // temporary file is removed and the old book stays.
    bool ok = off == text.size();
    if (close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        f_error(lang_get("Write failed on address book %d\n"), static_cast<int>(off));
        return false;
    }
    return true;
}

}  // namespace

// The loop runs while pos <= size so the item after a trailing comma is looked at too. Only
// leading spaces are dropped: "a, b,,  " gives "a" and "b".
std::vector<std::string> abook_list_items(std::string_view list) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string item(list.substr(pos, comma == std::string_view::npos ? list.npos : comma - pos));
        size_t a = item.find_first_not_of(' ');
        if (a != std::string::npos) out.push_back(item.substr(a));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

// Control characters and DEL are refused as well. An empty name passes.
bool abook_name_ok(std::string_view name) {
    for (unsigned char c : name)
        if (c < 32 || c == 127) return false;
    return name.find_first_of("/\\:,.'\"") == std::string_view::npos;
}

std::string addr_book(std::string_view name) {
    if (name.empty()) return {};
    // Only path separators are refused here, fewer characters than abook_name_ok refuses.
    if (name.find_first_of("/\\:") != std::string_view::npos) {
        f_error(lang_get("Invalid address book name %s"), std::string(name).c_str());
        return {};
    }
    return load_book(Kind::personal, user_fname(std::string(name) + ".abk"));
}

std::string gaddr_book_path(std::string_view ref) {
    size_t slash = ref.find('/');
    // A reference with no "/", a "/" first or a "/" last gives an empty path. "ann/public_work"
    // gives owner "ann@<host of POP slot 0>" and the file "<ann's dir>/public_work.abk".
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= ref.size()) return {};
    std::string owner(ref.substr(0, slash));
    std::string book(ref.substr(slash + 1));
    // Both reference forms, with and without "public_", reach the same file.
    if (book.compare(0, 7, "public_") == 0) book.erase(0, 7);
    // The owner is named by user name; on this site that user's login name
    // has the current user's POP host.
    if (owner.find('@') == std::string::npos) owner += "@" + xu.xpop_name[0];
    // The owner is checked after the host is added; the book name gets the same check as personal
    // book names.
    if (book.empty() || !abook_name_ok(book) || owner.find_first_of("/\\") != std::string::npos) return {};
    std::string dir = user_dir(owner);
    if (dir.empty()) return {};
    return dir + "/public_" + book + ".abk";
}

std::string gaddr_book(std::string_view ref) {
    std::string path = gaddr_book_path(ref);
    if (path.empty()) return {};
    return load_book(Kind::group, path);
}

std::string gaddr_book_check(std::string_view refs) {
    for (const std::string& ref : abook_list_items(refs)) {
        // A missing "/" gets its own message. The reference is cut to 600 characters so that it
        // fits the 700-byte buffer together with the message.
        size_t slash = ref.find('/');
        if (slash == std::string::npos) {
            char buf[700];
            snprintf(buf, sizeof buf, lang_get("No / in %s"), ref.substr(0, 600).c_str());
            return buf;
        }
        std::string path = gaddr_book_path(ref);
        if (path.empty()) {
            char buf[700];
            snprintf(buf, sizeof buf, lang_get("Invalid group address book name: %s"), ref.substr(0, 600).c_str());
            return buf;
        }
        // The file is only opened and closed, not read or cached.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            imsg("Can't open group address book %s\n", path.c_str());
            return ref;  // the reference, not the path: the page must not show where files live
        }
        close(fd);
    }
    return {};
}

bool abook_find(std::string_view alias_in, std::string& value) {
    // Blanks around the alias are dropped; an alias holding a line break is refused, since an
    // entry never spans lines.
    std::string_view alias = alias_in;
    while (!alias.empty() && blank(alias.front())) alias.remove_prefix(1);
    while (!alias.empty() && blank(alias.back())) alias.remove_suffix(1);
    if (alias.empty() || alias.find('\n') != std::string_view::npos) return false;
    // The first match wins. Loading a personal book that is not there creates it, as addr_book
    // does.
    for (const std::string& name : abook_list_items(xu.addr_books))
        if (find_entry(addr_book(name), alias, value)) return true;
    for (const std::string& ref : abook_list_items(xu.gaddr_books))
        if (find_entry(gaddr_book(ref), alias, value)) return true;
    return false;
}

std::string addr_book_sort(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    // The cap counts kept lines, so at most 10000 non-empty lines are kept and the rest of the
    // text is dropped.
    while (pos < text.size() && static_cast<int>(lines.size()) < ABOOK_LINES_MAX) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
        if (!line.empty()) lines.push_back(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    // The sort is stable, so lines the comparator ranks equal keep their input order.
    if (!xu.xnosortaddr)
        std::stable_sort(lines.begin(), lines.end(),
                         [](std::string_view a, std::string_view b) { return strcmpnc(a, b) < 0; });
    std::string out;
    for (std::string_view l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

int addr_book_write(std::string_view name, std::string_view text) {
    std::string sorted = addr_book_sort(text);
    std::string path = user_fname(std::string(name) + ".abk");
    // "Unchanged" is judged against the cache only. A book not yet loaded in this request is
    // written even when the file already holds the same text.
    if (auto it = abooks.books.find(path); it != abooks.books.end() && it->second == sorted) return 1;
    if (!write_replace(path, sorted)) return 0;
    // The cache is updated only after a successful write, so later reads in the request see the
    // new text.
    abooks.books[path] = sorted;
    return 1;
}

int abook_del(std::string_view name) {
    std::string path = user_fname(std::string(name) + ".abk");
    // The cache entry goes even when the unlink fails.
    abooks.books.erase(path);
    if (unlink(path.c_str()) != 0) {
        imsg("Cant delete %s\n", path.c_str());
        return 0;
    }
    return 1;
}

// Both maps are emptied together.
void abook_reset() { abooks = AbookState{}; }
