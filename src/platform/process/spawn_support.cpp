/*
 * Wraps posix_spawn for the process facility. SpawnAttributes holds one spawn's attribute and
 * file-action objects and frees them on scope exit; spawn_process fills them in a fixed order,
 * stops at the first nonzero return code, then spawns; wait_for_exit reaps the child afterwards.
 */
#include "platform/process/spawn_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "platform/process/os_error.h"

namespace halvane::platform::detail {
namespace {

// Copying is deleted so each object is destroyed once, in reverse order of initialisation.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attr_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnAttributes() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

// A parent descriptor of zero or more is duplicated onto child_fd; otherwise /dev/null is opened
// there with null_flags.
int add_stream(posix_spawn_file_actions_t* actions, int parent_fd, int child_fd, int null_flags) {
    if (parent_fd >= 0) {
        return ::posix_spawn_file_actions_adddup2(actions, parent_fd, child_fd);
    }
    return ::posix_spawn_file_actions_addopen(actions, child_fd, "/dev/null", null_flags, 0);
}

}  // namespace

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

char* const* CStringArray::data() {
    // Pointers are rebuilt on every call, so the returned array holds only until the next add,
    // which may move the strings.
    pointers_.clear();
    for (std::string& text : strings_) {
        pointers_.push_back(text.data());
    }
    pointers_.push_back(nullptr);
    return pointers_.data();
}

Result<pid_t> spawn_process(const std::string& program, char* const* argv, char* const* envp,
                            const ChildStdio& stdio, const SpawnOptions& options) {
    SpawnAttributes spawn;
    sigset_t all_signals;
    sigset_t no_signals;
    // A full set passed to setsigdefault resets every signal to its default in the child, and the
    // empty mask unblocks all of them.
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    int rc = ::posix_spawnattr_setflags(&spawn.attr_, flags);
    if (rc == 0) {
        rc = ::posix_spawnattr_setsigdefault(&spawn.attr_, &all_signals);
    }
    if (rc == 0) {
        rc = ::posix_spawnattr_setsigmask(&spawn.attr_, &no_signals);
    }
    // The parent's descriptors are all >= 3 (see the runner), so no dup2 lands on a
    // descriptor that a later action still needs.
    if (rc == 0) {
        rc = add_stream(&spawn.actions_, stdio.in, STDIN_FILENO, O_RDONLY);
    }
    if (rc == 0) {
        rc = add_stream(&spawn.actions_, stdio.out, STDOUT_FILENO, O_WRONLY);
    }
    if (rc == 0) {
        rc = add_stream(&spawn.actions_, stdio.err, STDERR_FILENO, O_WRONLY);
    }
    if (rc == 0) {
        // File actions run in order, so this close comes after the dup2 calls and drops the
        // parent's originals from the child.
        rc = ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions_, 3);
    }
    if (rc != 0) {
        return fail(os_error_text(rc));
    }
    pid_t pid = 0;
    // Both calls return an error number rather than setting errno, so rc is turned into text
    // directly.
    rc = options.search_path
             ? ::posix_spawnp(&pid, program.c_str(), &spawn.actions_, &spawn.attr_, argv, envp)
             : ::posix_spawn(&pid, program.c_str(), &spawn.actions_, &spawn.attr_, argv, envp);
    if (rc != 0) {
        return fail(os_error_text(rc));
    }
    return pid;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    // Only EINTR retries; other failures return the negated errno, which callers tell from a
    // status by its sign.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -errno;
        }
    }
    return status;
}

}  // namespace halvane::platform::detail
