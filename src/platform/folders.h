#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace halvane::platform {

// Per-user folders, as the XDG base-directory rules give them.
Result<std::filesystem::path> roaming_data_folder();  // $XDG_CONFIG_HOME, else ~/.config
Result<std::filesystem::path> local_data_folder();    // $XDG_DATA_HOME, else ~/.local/share
// $XDG_RUNTIME_DIR, else a 0700 folder of the user's under the temporary folder.
Result<std::filesystem::path> runtime_folder();

Result<std::filesystem::path> current_executable_path();  // canonical, links resolved

// Joins like the shell's paths: a separator unless the base ends in one, then the text unchanged.
// Text of an OS error as "message (os error N)".
std::string os_error_text(int error_number);

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view tail);

}  // namespace halvane::platform
