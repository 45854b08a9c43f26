#include "platform/eprint.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <mutex>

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

void ignore_sigpipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void reserve_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            // Descriptors are handed out lowest first, so this lands on `fd`.
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

}  // namespace halvane::platform
