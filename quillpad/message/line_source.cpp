// Line sources over a text and over a file.
#include "quillpad/message/line_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Twice a piece: split_line asks for more only with at most a piece and one byte unread, so after
// fill() moves them forward there is room to read.
constexpr size_t kFileBuffer = 2 * LINE_PIECE_MAX;
}

bool split_line(std::string_view text, size_t pos, size_t end, bool final, MsgLine& line, size_t& used) {
    if (pos >= end) return false;
    const char* base = text.data();
    size_t avail = end - pos;
    // One byte more than a piece, so a line of exactly LINE_PIECE_MAX bytes still finds its LF and
    // comes whole.
    size_t scan = avail < LINE_PIECE_MAX + 1 ? avail : LINE_PIECE_MAX + 1;
    const void* lf = memchr(base + pos, '\n', scan);
    size_t stop = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : pos + scan;
    // CR is sought only before the LF, so the first line end decides: "ab\r\ncd" at 0 gives len 2,
    // skip 2, used 4.
    const void* cr = memchr(base + pos, '\r', stop - pos);
    size_t len, skip;
    if (cr) {
        size_t q = static_cast<size_t>(static_cast<const char*>(cr) - base);
        // Waiting for more bytes keeps a CR LF split between two reads from becoming two line
        // ends.
        if (q + 1 >= end && !final) return false;  // a CR at the end: LF may follow
        len = q - pos;
        skip = (q + 1 < end && base[q + 1] == '\n') ? 2 : 1;
        line.eol = true;
    } else if (lf) {
        len = stop - pos;
        skip = 1;
        line.eol = true;
    } else if (avail > LINE_PIECE_MAX) {
        len = LINE_PIECE_MAX;  // a piece of a line too long to hold
        skip = 0;
        line.eol = false;
    } else if (final) {
        len = avail;  // the text ends without a line end
        skip = 0;
        line.eol = false;
    } else {
        return false;
    }
    if (len > LINE_PIECE_MAX) {
        len = LINE_PIECE_MAX;
        skip = 0;
        line.eol = false;
    }
    line.text = std::string_view(base + pos, len);
    used = len + skip;
    return true;
}

bool TextLines::next(MsgLine& line) {
    size_t used = 0;
    if (!split_line(text_, pos_, end_, true, line, used)) return false;
    line.offset = pos_;
    pos_ += used;
    line.next = pos_;
    return true;
}

bool TextLines::seek(uint64_t at, uint64_t end) {
    // Both ends are clamped: seek(10) on a 5-byte text sets both to 5, and next() then returns
    // false.
    pos_ = at < text_.size() ? static_cast<size_t>(at) : text_.size();
    end_ = end < text_.size() ? static_cast<size_t>(end) : text_.size();
    return true;
}

FileLines::~FileLines() {
    if (fd_ >= 0) close(fd_);
}

bool FileLines::open(const std::string& path) {
    if (fd_ >= 0) close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    size_ = fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    buf_.resize(kFileBuffer);
    return seek(0);
}

bool FileLines::seek(uint64_t at, uint64_t end) {
    if (fd_ < 0) return false;
    start_ = len_ = 0;
    base_ = at;
    end_ = end;
    eof_ = false;
    return lseek(fd_, static_cast<off_t>(at), SEEK_SET) >= 0;
}

bool FileLines::fill() {
    if (eof_) return false;
    // Raising base_ by the bytes moved keeps buf_[0] at file offset base_.
    if (start_ > 0) {
        memmove(buf_.data(), buf_.data() + start_, len_ - start_);
        len_ -= start_;
        base_ += start_;
        start_ = 0;
    }
    while (len_ < buf_.size()) {
        ssize_t n = read(fd_, buf_.data() + len_, buf_.size() - len_);
        // Interrupted reads are retried; an error counts as the file's end.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            break;
        }
        len_ += static_cast<size_t>(n);
        if (base_ + len_ >= end_) break;
    }
    if (base_ + len_ >= end_) {
        // Bytes past end_ are cut and eof_ set, so split_line never sees them: base_ 100, end_
        // 150, len_ 4096 gives len_ 50.
        len_ = end_ > base_ ? static_cast<size_t>(end_ - base_) : 0;
        eof_ = true;
    }
    return true;
}

bool FileLines::next(MsgLine& line) {
    if (fd_ < 0) return false;
    for (;;) {
        size_t used = 0;
        if (split_line(buf_, start_, len_, eof_, line, used)) {
            line.offset = base_ + start_;
            start_ += used;
            line.next = base_ + start_;
            return true;
        }
        // A fill that sets eof_ is followed by one more split with final true, so a last line
        // without an end is still handed out.
        if (eof_ || !fill()) return false;
    }
}
