#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/process/child_event.h"
#include "platform/process/environment.h"

namespace halvane::platform {

namespace detail {
struct ChildProcessState;
}

// The running child, consumed by kill_child. Holds the parent's end of the child's
// standard input (never written, so the child never sees the end of its input) and
// a pidfd shared with the runner's waiter.
class ChildHandle {
  public:
    ChildHandle(std::shared_ptr<detail::ChildProcessState> state, int stdin_fd);
    ~ChildHandle();  // closes the child's standard input
    ChildHandle(const ChildHandle&) = delete;
    ChildHandle& operator=(const ChildHandle&) = delete;

    int pid() const;

  private:
    friend Status kill_child(std::unique_ptr<ChildHandle> child);
    std::shared_ptr<detail::ChildProcessState> state_;
    int stdin_fd_;
};

struct Command {
    std::filesystem::path program;  // a bare name (no "/") is searched on the shell's PATH
    std::vector<std::string> args;  // argv[1..]
    EnvironmentList env;            // the complete environment (already merged)
};

// Starts the child with three fresh pipes in the inherited working directory. Two reader
// threads and a waiter feed the returned receiver: the lines of each stream in order,
// then `terminated` with the exit code after both streams have ended. The exit code is
// the child's own, 1 when it died of the SIGKILL sent by kill_child (as TerminateProcess
// with exit code 1 would report), and 128 + the signal number for any other signal death.
Result<std::pair<std::unique_ptr<ChildEventReceiver>, std::unique_ptr<ChildHandle>>> spawn_child(
    const Command& command);

// SIGKILL through the pidfd, so a reaped and reused pid is never signalled. A child that
// has already ended, reaped or not, counts as killed. Only the child itself is signalled.
Status kill_child(std::unique_ptr<ChildHandle> child);

// Writes one relayed server line: "[server] ", the bytes decoded as UTF-8 with
// replacement, and "\n".
void relay_line(std::string_view bytes);

}  // namespace halvane::platform
