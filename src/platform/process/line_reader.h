#pragma once

#include <sys/types.h>
#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace halvane::platform {

// Where a reader's bytes come from: a pipe in production, a script in tests.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Bytes read (0 at the end of the stream), or a negated errno value.
    virtual ssize_t read(std::span<char> buffer) = 0;
};

// Reads a file descriptor that it does not own.
class FdByteSource final : public ByteSource {
  public:
    explicit FdByteSource(int fd) : fd_(fd) {}
    ssize_t read(std::span<char> buffer) override;

  private:
    int fd_;
};

struct LineRead {
    enum class Kind { line, end, error };
    Kind kind;
    std::string bytes;  // the line with its terminator, or the error's text
};

// Splits a stream into lines with an 8,192-byte buffer. A line ends just after the
// first "\n" among the unread buffered bytes, else after the first "\r" among them;
// otherwise it grows over further reads without any length limit.
class LineReader {
  public:
    static constexpr size_t kBufferSize = 8192;

    explicit LineReader(ByteSource& source) : source_(source) {}

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    LineRead read_server_line();

  private:
    ByteSource& source_;
    std::array<char, kBufferSize> buffer_{};
    size_t start_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
};

// One line per call; `end` once the stream is over, `error` (the partial line dropped)
// when a read failed for another reason than an interruption.
inline LineRead read_server_line(LineReader& reader) {
    return reader.read_server_line();
}

}  // namespace halvane::platform
