#include "platform/eprint.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace halvane::platform {
namespace {

std::recursive_mutex& stderr_lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Returns false once standard error is known to be unusable for this piece.
void write_piece(std::string_view piece) {
    const char* data = piece.data();
    size_t left = piece.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // EBADF (no standard error), EPIPE (reader gone), ...: dropped
        }
        if (written == 0) {
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace

void eprint_line(std::initializer_list<std::string_view> pieces) {
    std::lock_guard guard(stderr_lock());
    for (std::string_view piece : pieces) {
        write_piece(piece);
    }
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace halvane::platform
