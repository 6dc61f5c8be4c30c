// The failed-login counters file (see login_throttle.h).
#include "quillpad/account/login_throttle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/file_replace.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/log.h"

namespace {

// When empty the counters live in the work area's file; only throttle_file_for_tests sets it.
std::string test_path;

// One line of the file: key is key_hash of a login name or address, count the failures within the
// window, last the time of the newest failure in seconds.
struct Entry {
    uint64_t key = 0;
    int count = 0;
    long last = 0;
};

// FNV-1a: the file keeps no login name or address in clear.
uint64_t key_hash(std::string_view key) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Lines "key count last"; anything else (a damaged file) is skipped.
std::vector<Entry> read_entries(const std::string& path) {
    std::vector<Entry> out;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return out;
    char line[128];
    // Reading stops after THROTTLE_MAX_ENTRIES lines, and a line with a count of 0 or less is
    // dropped like a damaged one.
    while (fgets(line, sizeof line, f) && out.size() < static_cast<size_t>(THROTTLE_MAX_ENTRIES)) {
        Entry e;
        if (sscanf(line, "%" SCNx64 " %d %ld", &e.key, &e.count, &e.last) == 3 && e.count > 0) out.push_back(e);
    }
    fclose(f);
    return out;
}

// Sorts and trims the caller's vector in place, so a pointer into it is stale afterwards.
bool write_entries(const std::string& path, std::vector<Entry>& entries) {
    // The newest stay when the file is full.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.last > b.last; });
    if (entries.size() > static_cast<size_t>(THROTTLE_MAX_ENTRIES)) entries.resize(THROTTLE_MAX_ENTRIES);
    std::string data;
    char line[64];
    for (const Entry& e : entries) {
        snprintf(line, sizeof line, "%016" PRIx64 " %d %ld\n", e.key, e.count, e.last);
        data += line;
    }
    // The temporary name carries the process id, so two processes writing at once never share a
    // temporary file.
    std::string tmp = path + "." + std::to_string(getpid()) + ".new";
    if (file_replace(path, tmp, data)) return true;
    emsg("Cannot write %s: %s", path.c_str(), strerror(errno));
    return false;
}

// Holds the exclusive lock of the counters for one read-change-write.
class CounterLock {
public:
    // The lock is on a separate ".lock" file, which stays put while the data file is replaced;
    // O_NOFOLLOW refuses a symbolic link there. When open or flock fails, held() is false.
    explicit CounterLock(const std::string& path) {
        fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~CounterLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    CounterLock(const CounterLock&) = delete;
    CounterLock& operator=(const CounterLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

Entry* find(std::vector<Entry>& entries, uint64_t key) {
    for (Entry& e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

}  // namespace

std::string throttle_file() { return test_path.empty() ? file_work("login_fail.dat") : test_path; }
void throttle_file_for_tests(std::string path) { test_path = std::move(path); }

// Reads without the lock. Example: last 1000, now 4700 gives 3700 > 3600, so 0.
int throttle_failures(std::string_view key, time_t now) {
    std::vector<Entry> entries = read_entries(throttle_file());
    Entry* e = find(entries, key_hash(key));
    if (!e || now - e->last > THROTTLE_WINDOW_SECS) return 0;
    return e->count;
}

// When the lock cannot be taken, nothing is counted and 0 is returned.
int throttle_failed(std::string_view key, time_t now) {
    const std::string path = throttle_file();
    CounterLock lock(path);
    if (!lock.held()) {
        emsg("Cannot lock %s: %s", path.c_str(), strerror(errno));
        return 0;
    }
    std::vector<Entry> entries = read_entries(path);
    const uint64_t k = key_hash(key);
    Entry* e = find(entries, k);
    if (!e) {
        // A new entry has last 0, so the window test below sets its count to 0 and the first
        // failure counts 1.
        entries.push_back(Entry{k, 0, 0});
        e = &entries.back();
    }
    if (now - e->last > THROTTLE_WINDOW_SECS) e->count = 0;
    // The cap keeps the count from overflowing an int.
    if (e->count < 1000000) e->count++;
    e->last = static_cast<long>(now);
    // Copied before write_entries, whose sort and trim can move or drop the entry e points to.
    const int count = e->count;
    write_entries(path, entries);
    return count;
}

void throttle_clear(std::string_view key) {
    const std::string path = throttle_file();
    CounterLock lock(path);
    if (!lock.held()) return;
    std::vector<Entry> entries = read_entries(path);
    const uint64_t k = key_hash(key);
    auto it = std::remove_if(entries.begin(), entries.end(), [k](const Entry& e) { return e.key == k; });
    // No entry for the key: the file is not rewritten.
    if (it == entries.end()) return;
    entries.erase(it, entries.end());
    write_entries(path, entries);
}

// Example with step 2: failures 1 gives 0, 2 gives 2, 5 gives 16 (two, then three doublings), 6
// reaches 32 and is cut to 30; the loop stops once the maximum is reached, so d never overflows.
int throttle_delay(int failures, int step) {
    if (step <= 0 || failures <= 1) return 0;
    long d = step;
    for (int i = 2; i < failures && d < THROTTLE_MAX_DELAY; i++) d *= 2;
    return static_cast<int>(std::min<long>(d, THROTTLE_MAX_DELAY));
}
