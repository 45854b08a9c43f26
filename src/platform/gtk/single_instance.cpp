/*
 * Keeps one instance per user and identifier. The first start takes an exclusive flock on a lock
 * file in the runtime folder and listens on a Unix socket beside it, served from the GLib main
 * loop. A later start fails to take the lock, connects, sends its working directory and arguments
 * as one tagged record, waits for a four-byte answer and then exits with status 0. GuardState is
 * shared by the init and exit hooks and the socket watch, and it lives as long as those closures.
 * The exit hook removes the watch, closes the descriptors and deletes the socket only if this
 * process listened on it.
 */
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

#include "platform/fatal.h"
#include "platform/folders.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/single_instance_message.h"

namespace halvane::platform::gtk {
namespace {

// The record on the socket: dwData (u64), cbData (u32), then cbData bytes of text.
constexpr size_t kHeaderSize = 12;
// Largest text accepted from a second start, 1 MiB. A header announcing more drops the connection
// before any text is read.
constexpr uint32_t kMaxRecordBytes = 1 << 20;
// Written back after each record from a same-user peer, whatever the record's tag.
constexpr uint32_t kAnswer = 1;
// Applied to served connections only, so a stalled client blocks the UI thread for at most 2 s per
// read or write call.
constexpr auto kPeerTimeout = std::chrono::seconds(2);

struct GuardState {
    int lock_fd = -1;
    int listen_fd = -1;
    guint watch = 0;
    std::string socket_path;
    std::weak_ptr<Application> app;
    SecondInstanceCallback callback;
};

// Loops until size bytes arrive, retrying on EINTR. End of file, a timeout or any other error
// returns false, possibly with part of the buffer filled.
bool read_exact(int fd, void* buffer, size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Uses MSG_NOSIGNAL so a peer that has gone away yields an error instead of SIGPIPE.
bool write_exact(int fd, const void* buffer, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void set_timeouts(int fd) {
    timeval limit{static_cast<time_t>(kPeerTimeout.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Copies at most the length of sun_path minus one, which keeps the zero terminator. init refuses
// longer paths beforehand.
sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// One hand-over from a second start, on the UI thread.
void serve_client(GuardState& guard, int client) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // Another user's process gets no answer and changes nothing.
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
        return;
    }
    set_timeouts(client);
    uint8_t header[kHeaderSize];
    if (!read_exact(client, header, sizeof header)) {
        return;
    }
    // The header fields are copied out in host byte order, as hand_over writes them: 8 bytes of
    // tag, then 4 bytes of size.
    uint64_t tag;
    uint32_t size;
    std::memcpy(&tag, header, sizeof tag);
    std::memcpy(&size, header + sizeof tag, sizeof size);
    if (size > kMaxRecordBytes) {
        return;  // dropped unread
    }
    std::vector<std::byte> text(size);
    if (size > 0 && !read_exact(client, text.data(), size)) {
        return;
    }
    // A record with any other tag is read and answered but not acted on.
    if (tag == kSingleInstanceMessageTag) {
        auto message = decode_single_instance_message(text);
        // The callback runs only while the application is still alive.
        if (auto app = guard.app.lock(); app && guard.callback) {
            guard.callback(app, message.args, message.cwd);
        }
    }
    (void)write_exact(client, &kAnswer, sizeof kAnswer);
}

// Serves one pending connection synchronously on the UI thread, then keeps the watch installed.
gboolean on_listen_ready(gint fd, GIOCondition, gpointer data) {
    auto* guard = static_cast<GuardState*>(data);
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
        serve_client(*guard, client);
        close(client);
    }
    return G_SOURCE_CONTINUE;
}

// Second start: hand the record over and wait for the answer. False when no first instance answers.
bool hand_over(const std::string& socket_path, const std::vector<std::string>& arguments) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address = socket_address(socket_path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    std::error_code ec;
    // If the working directory cannot be read, an empty one is sent.
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) {
        cwd.clear();
    }
    std::string text = encode_single_instance_message(cwd, arguments);
    uint8_t header[kHeaderSize];
    const uint64_t tag = kSingleInstanceMessageTag;
    const auto size = static_cast<uint32_t>(text.size());
    std::memcpy(header, &tag, sizeof tag);
    std::memcpy(header + sizeof tag, &size, sizeof size);
    // Sent: the first instance counts as found, whatever it answers.
    if (write_exact(fd, header, sizeof header) && write_exact(fd, text.data(), text.size())) {
        uint32_t answer = 0;
        (void)read_exact(fd, &answer, sizeof answer);
    }
    close(fd);
    return true;
}

Status become_first_instance(GuardState& guard) {
    ::unlink(guard.socket_path.c_str());  // left behind by an instance that crashed
    // Non-blocking so accept in the watch never stalls. Accepted connections are blocking and rely
    // on the timeouts from set_timeouts.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return {};  // no hand-over possible; the program still runs
    }
    sockaddr_un address = socket_address(guard.socket_path);
    // The 077 mask while binding creates the socket file accessible to this user only. The old
    // mask is restored right after.
    const mode_t old_mask = umask(077);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(old_mask);
    // Any failure here leaves the program running without a listener, though it still holds the
    // lock.
    if (!bound || listen(fd, 16) != 0) {
        close(fd);
        return {};
    }
    guard.listen_fd = fd;
    // The guard is passed as a raw pointer; it stays valid because on_exit removes the watch while
    // the shared GuardState is still held.
    guard.watch = g_unix_fd_add(fd, G_IO_IN, on_listen_ready, &guard);
    return {};
}

}  // namespace

Facility single_instance_guard(std::string identifier, SecondInstanceCallback on_second_instance) {
    auto guard = std::make_shared<GuardState>();
    guard->callback = std::move(on_second_instance);

    auto init = [guard, identifier](const ApplicationHandle& app) -> Status {
        guard->app = app;
        auto folder = runtime_folder();
        if (!folder) {
            return {};  // no private folder: run without a guard
        }
        // The lock file and the socket sit side by side in the runtime folder, named from the
        // identifier with the suffixes -sim and -siw.
        const std::string lock_path = (*folder / (identifier + "-sim")).string();
        guard->socket_path = (*folder / (identifier + "-siw")).string();
        // A path that would not fit in sun_path with its terminator turns the guard off rather
        // than being cut short.
        if (guard->socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
            return {};
        }
        guard->lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (guard->lock_fd < 0) {
            return {};
        }
        // Holding the exclusive lock makes this the first instance. The lock lasts until on_exit
        // closes the descriptor.
        if (flock(guard->lock_fd, LOCK_EX | LOCK_NB) == 0) {
            return become_first_instance(*guard);
        }
        // Another instance holds the lock. Its socket appears right after the lock is
        // taken, so give a start that raced it a moment before running on its own.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Retries every 20 ms for up to one second, about 50 attempts. The first successful
        // connection hands over the arguments and ends this process.
        do {
            if (hand_over(guard->socket_path, app->arguments())) {
                app->cleanup_before_exit();
                exit_process_now(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return {};  // an ordinary instance: no guard, the lock file stays open
    };

    // Undoes only what was set up. The socket file is unlinked only by the process that listened
    // on it.
    auto on_exit = [guard](const ApplicationHandle&) {
        if (guard->watch != 0) {
            g_source_remove(guard->watch);
            guard->watch = 0;
        }
        if (guard->listen_fd >= 0) {
            close(guard->listen_fd);
            guard->listen_fd = -1;
            ::unlink(guard->socket_path.c_str());
        }
        if (guard->lock_fd >= 0) {
            close(guard->lock_fd);
            guard->lock_fd = -1;
        }
    };
    return {"single-instance", std::move(init), std::move(on_exit)};
}

}  // namespace halvane::platform::gtk
