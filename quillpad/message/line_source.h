// Lines of a stored message, from a text in memory or streamed from its file
// through a fixed buffer, so that a message of any size is read in bounded
// memory. A line ends at LF, CR LF or a lone CR; a line longer than the
// buffer comes in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t LINE_PIECE_MAX = 32768;  // longest piece handed out at once
inline constexpr uint64_t TO_END = UINT64_MAX;

struct MsgLine {
    std::string_view text;  // without its line end; valid until the next call
    bool eol = false;       // false: a piece of a longer line, or the end of the text
    uint64_t offset = 0;    // where the line starts
    uint64_t next = 0;      // where the following line starts
};

class LineSource {
  public:
    virtual ~LineSource() = default;
    // The next line; false at the end (of the text, or of the range seek set).
    virtual bool next(MsgLine& line) = 0;
    // Continues at byte `at`; lines then stop at byte `end`.
    virtual bool seek(uint64_t at, uint64_t end = TO_END) = 0;
    virtual uint64_t size() const = 0;
};

class TextLines : public LineSource {
  public:
    explicit TextLines(std::string_view text) : text_(text), end_(text.size()) {}
    bool next(MsgLine& line) override;
    bool seek(uint64_t at, uint64_t end = TO_END) override;
    uint64_t size() const override { return text_.size(); }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t end_;
};

class FileLines : public LineSource {
  public:
    FileLines() = default;
    ~FileLines() override;
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;
    // False (errno set) when the file cannot be opened.
    bool open(const std::string& path);
    bool next(MsgLine& line) override;
    bool seek(uint64_t at, uint64_t end = TO_END) override;
    uint64_t size() const override { return size_; }

  private:
    bool fill();  // reads more behind what is left; false at the end of the file
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string buf_;
    size_t start_ = 0, len_ = 0;  // unread bytes are buf_[start_, len_)
    uint64_t base_ = 0;           // file offset of buf_[0]
    uint64_t end_ = TO_END;
    bool eof_ = false;
};

// Splits text[pos, end) at its next line end; shared by both sources.
// Returns false when pos >= end. `final` says no more bytes follow `end`.
bool split_line(std::string_view text, size_t pos, size_t end, bool final, MsgLine& line, size_t& used);
