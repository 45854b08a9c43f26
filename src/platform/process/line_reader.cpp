/*
 * Reads a byte stream line by line. FdByteSource wraps read(2), turning failures into negated
 * errno values, and LineReader keeps one buffer with start and end offsets across calls, refilling
 * it only once every buffered byte has been handed out.
 */
#include "platform/process/line_reader.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/process/os_error.h"

namespace halvane::platform {

ssize_t FdByteSource::read(std::span<char> buffer) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    return count < 0 ? -static_cast<ssize_t>(errno) : count;
}

LineRead LineReader::read_server_line() {
    std::string line;
    while (true) {
        // Once ended_ is set the buffer is never refilled: a pending partial line comes back once
        // without a terminator, then each later call gives end.
        if (start_ == end_) {
            if (ended_) {
                return line.empty() ? LineRead{LineRead::Kind::end, {}}
                                    : LineRead{LineRead::Kind::line, std::move(line)};
            }
            ssize_t count;
            do {
                count = source_.read(std::span<char>(buffer_.data(), buffer_.size()));
            } while (count == -EINTR);
            // EPIPE counts as an ordinary end of stream, not an error.
            if (count == 0 || count == -EPIPE) {
                ended_ = true;
                continue;
            }
            if (count < 0) {
                ended_ = true;
                return LineRead{LineRead::Kind::error, os_error_text(static_cast<int>(-count))};
            }
            start_ = 0;
            end_ = static_cast<size_t>(count);
        }
        const char* unread = buffer_.data() + start_;
        const size_t available = end_ - start_;
        // '\n' is searched first across the whole unread span, so with "a\rb\n" buffered the line
        // is "a\rb\n", not "a\r".
        const void* terminator = std::memchr(unread, '\n', available);
        if (terminator == nullptr) {
            terminator = std::memchr(unread, '\r', available);
        }
        if (terminator != nullptr) {
            const size_t length = static_cast<const char*>(terminator) - unread + 1;
            line.append(unread, length);
            start_ += length;
            return LineRead{LineRead::Kind::line, std::move(line)};
        }
        line.append(unread, available);
        start_ = end_;
    }
}

}  // namespace halvane::platform
