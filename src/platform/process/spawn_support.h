#pragma once

// Internal to the process facility: the posix_spawn plumbing shared by the runner and
// the launchers.

#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace halvane::platform::detail {

inline constexpr const char* kNulByteText = "nul byte found in provided data";

bool has_nul(std::string_view text);

// NUL-terminated argv/envp arrays over owned strings.
class CStringArray {
  public:
    void add(std::string text) { strings_.push_back(std::move(text)); }
    char* const* data();

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// The child's standard streams: descriptors of the parent dup'ed onto 0, 1 and 2, or -1
// for the null device.
struct ChildStdio {
    int in = -1;
    int out = -1;
    int err = -1;
};

struct SpawnOptions {
    bool search_path = false;  // posix_spawnp: PATH of the calling process
    bool new_session = false;
};

// Starts `program` with every descriptor other than 0-2 closed in the child, signal
// dispositions and mask reset to the defaults (the shell ignores SIGPIPE; its children
// must not inherit that). Returns the pid or the system's error text.
Result<pid_t> spawn_process(const std::string& program, char* const* argv, char* const* envp,
                            const ChildStdio& stdio, const SpawnOptions& options);

// Reaps `pid`, retrying on EINTR; the raw wait status or a negated errno.
int wait_for_exit(pid_t pid);

}  // namespace halvane::platform::detail
