// Writing the message text to the server and to the copy.
#include "quillpad/send/message_out.h"

#include <fcntl.h>
#include <unistd.h>

#include "quillpad/config/log.h"

MessageOut::~MessageOut() {
    if (copy_) fclose(copy_);
}

bool MessageOut::open_copy(const std::string& path) {
    if (copy_) fclose(copy_);
    copy_lines_ = 0;
    // O_NOFOLLOW refuses a symlink at the path, O_TRUNC empties an earlier file, and mode 0600
    // applies only when the file is created.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    copy_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!copy_) {
        if (fd >= 0) close(fd);
        imsg("Could not open copy self temp file %s\n", path.c_str());
        return false;
    }
    return true;
}

int MessageOut::close_copy() {
    if (copy_) fclose(copy_);
    copy_ = nullptr;
    return copy_lines_;
}

void MessageOut::line(std::string_view text, bool to_copy) {
    // A line starting with '.' gets a second dot so the server never reads it as the end of DATA;
    // the copy keeps the line unchanged.
    if (!text.empty() && text[0] == '.') buf_ += '.';
    buf_.append(text);
    buf_ += "\r\n";
    if (to_copy && copy_) {
        fwrite(text.data(), 1, text.size(), copy_);
        fputc('\n', copy_);
        copy_lines_++;
    }
    maybe_flush();
}

void MessageOut::lines(std::string_view text, bool to_copy) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) {
            line(text.substr(pos), to_copy);
            return;
        }
        line(text.substr(pos, eol - pos), to_copy);
        // CR LF counts as one line end; a lone CR or LF each ends a line, so "a\r\rb" gives a, an
        // empty line, then b.
        pos = eol + ((text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1);
    }
}

void MessageOut::raw(std::string_view data) {
    buf_.append(data);
    maybe_flush();
}

bool MessageOut::flush() {
    // After the first failed write nothing more is sent, but the buffer is still emptied so it
    // cannot keep growing.
    if (!failed_ && !buf_.empty() && !smtp_write(conn_, buf_.data(), buf_.size())) failed_ = true;
    buf_.clear();
    return !failed_;
}
