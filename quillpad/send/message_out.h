// The message text between DATA and the final ".": lines are dot-stuffed
// and sent with CR LF through a buffer; blocks that can hold no line
// starting with a dot (base64) go out as they are. A copy of the message
// for the copies folder can be kept beside it, with LF line ends and without
// what the caller leaves out of it (file data, the signature).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "quillpad/send/smtp.h"

class MessageOut {
public:
    explicit MessageOut(SmtpConn& conn) : conn_(conn) {}
    ~MessageOut();
    MessageOut(const MessageOut&) = delete;
    MessageOut& operator=(const MessageOut&) = delete;

    // Starts the copy in a new file; false when it cannot be created.
    bool open_copy(const std::string& path);
    // Ends the copy (closes the file); the number of lines it holds.
    int close_copy();

    // One line (no line end in it).
    void line(std::string_view text, bool to_copy = true);
    // Several lines separated by CR LF, LF or CR (a final line end optional).
    void lines(std::string_view text, bool to_copy = true);
    // Bytes that need no dot-stuffing, sent as they are; never copied.
    void raw(std::string_view data);
    // Sends what the buffer holds; false once a write has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    static constexpr size_t kBuffer = 1 << 16;
    SmtpConn& conn_;
    std::string buf_;
    bool failed_ = false;
    FILE* copy_ = nullptr;
    int copy_lines_ = 0;
    void maybe_flush() {
        if (buf_.size() >= kBuffer) flush();
    }
};
