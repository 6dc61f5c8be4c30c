// File helpers shared by the index reader, appender and writer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Owns a FILE* and closes it.
class IdxFile {
public:
    IdxFile() = default;
    explicit IdxFile(FILE* f) : f_(f) {}
    IdxFile(const IdxFile&) = delete;
    IdxFile& operator=(const IdxFile&) = delete;
    IdxFile(IdxFile&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    IdxFile& operator=(IdxFile&& o) noexcept {
        if (this != &o) { reset(); f_ = o.f_; o.f_ = nullptr; }
        return *this;
    }
    ~IdxFile() { reset(); }
    FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    // Closes now; false when the close reported an error (data not written).
    bool close();
    void reset() { if (f_) fclose(f_); f_ = nullptr; }
private:
    FILE* f_ = nullptr;
};

// Opens a user file for writing with mode 0600 (flags as for open(2)),
// making its directory when missing. Null with errno set on failure.
FILE* idx_open_write(const std::string& path, int flags);

// Longest line kept by the readers: every slot at its longest plus tabs.
inline constexpr size_t IDX_LINE_CAP = 24 * 20001 + 2;

// Opens folder n's index for reading, recovering an index left as a
// temporary file by an interrupted rewrite. When it does not exist and
// `allow_rebuild` is set, the folder's message files are turned into an
// index first. Sets *empty_ok when there is no index to read but the folder
// is to be treated as empty. Returns null (with the error recorded) or the
// open file.
FILE* idx_open_read(int n, bool allow_rebuild, bool* empty_ok, bool stats);
