#pragma once

#include <source_location>
#include <string_view>

namespace halvane::platform {

inline constexpr int kFatalExitStatus = 101;

// Writes the fatal report (message and place of failure) to standard error and
// ends the process with status 101. Runs no exit hooks.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

// Ends the process at once with `status`, after flushing standard output.
[[noreturn]] void exit_process_now(int status);

}  // namespace halvane::platform
