#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace halvane::platform {

// Hands ADDRESS to the user's default handler: `xdg-open ADDRESS`, found on PATH and
// started directly (no shell), standard streams on /dev/null, and waited for. Exit code
// 0 is success; any other end, or a launcher that cannot be started, is a failure.
Status open_in_browser(std::string_view address);

// Starts PROGRAM with PARAMETERS split by the Windows command-line rules, standard
// streams on /dev/null, in a session of its own so that it outlives the shell's
// terminal. Not waited for (a thread reaps it while the shell lives); a failed start
// is ignored. A program without "/" is searched on PATH.
void start_detached_program(const std::filesystem::path& program, std::string_view parameters);

}  // namespace halvane::platform
