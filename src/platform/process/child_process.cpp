/*
 * Launches a child process with piped standard streams and reports its output and exit through a
 * channel with three senders: one reader thread per output stream and one waiter thread.
 * ChildProcessState is shared by the handle and the threads. It holds the pid, a pidfd for
 * signalling, a flag set by kill_child, and a shared_mutex. Readers hold that mutex shared while
 * reading, so the waiter, taking it exclusively, sends terminated only after both streams have
 * ended. The pidfd is closed when the last owner of the state lets go.
 */
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <latch>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "platform/eprint.h"
#include "platform/process/line_reader.h"
#include "platform/process/os_error.h"
#include "platform/process/spawn_support.h"
#include "platform/utf8.h"

namespace halvane::platform {
namespace detail {

// Shared by the handle and the runner's threads; the pidfd lives as long as either.
struct ChildProcessState {
    pid_t pid = 0;
    int pidfd = -1;
    std::atomic<bool> killed{false};
    std::shared_mutex guard;
    // Counted down once per reader, or once for a reader thread that failed to start, so the
    // waiter never waits for a thread that does not exist.
    std::latch readers_started{2};

    ~ChildProcessState() {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
    }
};

}  // namespace detail

namespace {

using detail::ChildProcessState;

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Moves a descriptor to 3 or above so that dup2 onto 0-2 in the child always copies it
// (a dup2 onto itself would keep FD_CLOEXEC) and never clobbers another pipe end.
int raise_fd(int fd) {
    if (fd >= 3) {
        return fd;
    }
    // F_DUPFD_CLOEXEC gives the lowest free descriptor at or above 3, still close-on-exec. The low
    // original is closed either way, and fcntl's errno survives the close.
    const int raised = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return raised;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
};

int open_pipe(Pipe& pipe) {
    int fds[2];
    // O_CLOEXEC keeps every end out of programs executed later, unless an end is copied to a new
    // number, since dup2 clears the flag on the copy.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    pipe.read = raise_fd(fds[0]);
    if (pipe.read < 0) {
        const int saved = errno;
        ::close(fds[1]);
        return saved;
    }
    pipe.write = raise_fd(fds[1]);
    // On failure the read end is already stored in pipe, and Pipe's destructor closes it.
    return pipe.write < 0 ? errno : 0;
}

int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_send_signal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// E.g. exit(3) gives 3, a SIGKILL after kill_child gives 1, SIGTERM (15) gives 143, and a SIGKILL
// from elsewhere gives 137. A status that is neither exited nor signalled gives 128.
int32_t exit_code_of(int status, bool killed_by_us) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGKILL && killed_by_us) {
            return 1;
        }
        return 128 + signal;
    }
    return 128;
}

void run_reader(std::shared_ptr<ChildProcessState> state, int fd, ChildEvent::Kind kind,
                ChildEventSender sender) {
    {
        // The latch is counted down only after the shared lock is taken, so once the latch opens,
        // the waiter's exclusive lock waits for this reader to finish its stream.
        std::shared_lock guard(state->guard);
        state->readers_started.count_down();
        FdByteSource source(fd);
        LineReader reader(source);
        while (true) {
            LineRead read = read_server_line(reader);
            if (read.kind == LineRead::Kind::end) {
                break;
            }
            // A read error becomes a failure event and ends this stream; the descriptor is still
            // closed below.
            if (read.kind == LineRead::Kind::error) {
                sender.send(ChildEvent{ChildEvent::Kind::failure, std::move(read.bytes)});
                break;
            }
            sender.send(ChildEvent{kind, std::move(read.bytes)});
        }
        ::close(fd);
    }
}

void run_waiter(std::shared_ptr<ChildProcessState> state, ChildEventSender sender) {
    // A negative result is a negated errno and is reported as failure instead of terminated.
    const int status = detail::wait_for_exit(state->pid);
    // Readers hold the guard shared until their stream has ended, so taking it exclusively
    // puts `terminated` after their last lines. A child that ends at once could let this
    // thread get here before a reader has taken the guard: wait until both have.
    state->readers_started.wait();
    std::unique_lock guard(state->guard);
    if (status < 0) {
        sender.send(ChildEvent{ChildEvent::Kind::failure, os_error_text(-status)});
    } else {
        sender.send(ChildEvent{
            ChildEvent::Kind::terminated, {}, exit_code_of(status, state->killed.load())});
    }
}

// Starts a thread or reports that it could not be started.
template <typename Fn>
bool start_thread(Fn&& fn) {
    try {
        // Detached: each thread stays alive on its own copies of the state and its sender, and
        // nothing joins it.
        std::thread(std::forward<Fn>(fn)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

ChildHandle::ChildHandle(std::shared_ptr<detail::ChildProcessState> state, int stdin_fd)
    : state_(std::move(state)), stdin_fd_(stdin_fd) {}

ChildHandle::~ChildHandle() {
    close_fd(stdin_fd_);
}

int ChildHandle::pid() const {
    return state_->pid;
}

Result<std::pair<std::unique_ptr<ChildEventReceiver>, std::unique_ptr<ChildHandle>>> spawn_child(
    const Command& command) {
    const std::string& program = command.program.native();
    // Any NUL byte is refused before anything is built, since the C strings passed to spawn would
    // end there.
    bool nul = detail::has_nul(program);
    for (const std::string& arg : command.args) {
        nul = nul || detail::has_nul(arg);
    }
    for (const auto& [name, value] : command.env) {
        nul = nul || detail::has_nul(name) || detail::has_nul(value);
    }
    if (nul) {
        return fail(detail::kNulByteText);
    }

    detail::CStringArray argv;
    argv.add(program);
    for (const std::string& arg : command.args) {
        argv.add(arg);
    }
    detail::CStringArray envp;
    for (const auto& [name, value] : command.env) {
        envp.add(name + "=" + value);
    }

    Pipe in;
    Pipe out;
    Pipe err;
    for (Pipe* pipe : {&in, &out, &err}) {
        if (const int error = open_pipe(*pipe); error != 0) {
            return fail(os_error_text(error));
        }
    }

    detail::SpawnOptions options;
    // A program without a slash is searched on PATH; "./tool" or "/usr/bin/x" runs as given.
    options.search_path = program.find('/') == std::string::npos;
    Result<pid_t> pid = detail::spawn_process(program, argv.data(), envp.data(),
                                              {in.read, out.write, err.write}, options);
    if (!pid) {
        return std::unexpected(pid.error());
    }
    // The child holds its own copies. Closing the parent's copies of the child-side ends lets the
    // readers see end of file when the child exits.
    close_fd(in.read);
    close_fd(out.write);
    close_fd(err.write);

    auto state = std::make_shared<ChildProcessState>();
    state->pid = *pid;
    // Opened before any thread can reap the child, so it always names this process.
    state->pidfd = pidfd_open(*pid);
    if (state->pidfd < 0) {
        const int error = errno;
        ::kill(*pid, SIGKILL);  // not reaped yet, so the pid is still ours
        detail::wait_for_exit(*pid);
        return fail(os_error_text(error));
    }

    // Sender 2 goes to the waiter; senders 0 and 1 go to the stdout and stderr readers below.
    ChildEventChannelEnds channel = make_child_event_channel(3);
    if (!start_thread([state, sender = std::move(channel.senders[2])]() mutable {
            run_waiter(std::move(state), std::move(sender));
        })) {
        // Without the waiter no terminated event could come, so the child is killed and reaped
        // here and the spawn fails. Returning destroys the receiver and the remaining senders.
        pidfd_send_signal(state->pidfd, SIGKILL);
        detail::wait_for_exit(*pid);
        return fail(os_error_text(EAGAIN));
    }
    const std::pair<Pipe*, ChildEvent::Kind> streams[] = {
        {&out, ChildEvent::Kind::stdout_line},
        {&err, ChildEvent::Kind::stderr_line},
    };
    for (size_t i = 0; i < 2; ++i) {
        // Taking the descriptor out of the Pipe keeps its destructor from closing an fd the reader
        // thread now owns.
        const int fd = std::exchange(streams[i].first->read, -1);
        const bool started = start_thread([state, fd, kind = streams[i].second,
                                           sender = std::move(channel.senders[i])]() mutable {
            run_reader(std::move(state), fd, kind, std::move(sender));
        });
        if (!started) {
            // The lambda and its sender are gone; the stream is simply not read.
            ::close(fd);
            // Its sender was destroyed with the lambda, which counts it as gone; this count-down
            // lets the waiter's latch wait finish.
            state->readers_started.count_down();
        }
    }

    auto handle = std::make_unique<ChildHandle>(state, std::exchange(in.write, -1));
    return std::pair{std::move(channel.receiver), std::move(handle)};
}

Status kill_child(std::unique_ptr<ChildHandle> child) {
    if (!child) {
        return {};
    }
    // Set before signalling, so the waiter maps the resulting SIGKILL death to exit code 1.
    child->state_->killed.store(true);
    // ESRCH means the process has already ended and counts as success. The handle, and with it the
    // child's stdin, is closed when child goes out of scope.
    if (pidfd_send_signal(child->state_->pidfd, SIGKILL) != 0 && errno != ESRCH) {
        return fail(os_error_text(errno));
    }
    return {};
}

void relay_line(std::string_view bytes) {
    const std::string text = utf8_lossy(bytes);
    eprint_line({"[server] ", text, "\n"});
}

}  // namespace halvane::platform
