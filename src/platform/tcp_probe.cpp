/*
 * Checks whether a TCP port on an IPv4 address accepts connections. It starts a non-blocking
 * connect, polls until the connect completes or the limit runs out, then reads the socket's
 * pending error. The descriptor is closed by the small owning wrapper on every return path.
 */
#include "platform/tcp_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace halvane::platform {
namespace {

class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

bool probe_tcp_ipv4(std::string_view address, uint16_t port, std::chrono::milliseconds limit) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // inet_pton takes only the dotted four-part form, so a host name returns false before any
    // socket is made.
    if (::inet_pton(AF_INET, std::string(address).c_str(), &target.sin_addr) != 1) {
        return false;
    }
    Socket socket;
    if (socket.fd() < 0) {
        return false;
    }
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd watch{socket.fd(), POLLOUT, 0};
    while (true) {
        // The wait left is recomputed on each pass, so a poll interrupted by a signal retries
        // without stretching the deadline. Truncation to milliseconds ends the wait once less than
        // 1 ms remains.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        break;
    }
    // POLLOUT is reported for a failed connect too; SO_ERROR holds the outcome and is 0 only when
    // the connection was established.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return false;
    }
    return error == 0;
}

}  // namespace halvane::platform
