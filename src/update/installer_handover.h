#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "update/available_update.h"
#include "update/installer_arguments.h"
#include "update/update_error.h"
#include "update/update_folder.h"

namespace halvane::update {

// What the first bytes of a payload say it is.
enum class PayloadKind { zip, nsis, msi };

struct Installer {
    InstallerKind kind;
    std::filesystem::path path;
};

// ZIP (50 4B then 03 04, 05 06 or 07 08; or 50 4B 30 30 50 4B 03 04), then "MZ", then the
// Windows Installer signature D0 CF 11 E0 A1 B1 1A E1; none of them: no kind.
std::optional<PayloadKind> detect_payload_kind(std::string_view payload);

// The first top-level entry of `folder`, in listing order, whose extension is exactly "exe"
// (nsis) or "msi" (msi); else "binary for the current target not found in the archive".
std::expected<Installer, UpdateError> find_installer_in_folder(const std::filesystem::path& folder);

// Puts the installer of `payload` into a new update folder: an .exe or .msi file written whole,
// or everything a ZIP archive holds (then searched with find_installer_in_folder).
std::expected<Installer, UpdateError> place_installer(
    const AvailableUpdate& update, std::string_view payload,
    const RandomSuffix& random_suffix = random_update_folder_suffix);

// Starts the installer program and ends the process.
using StartAndExit =
    std::function<void(const std::filesystem::path& program, std::string_view parameters)>;

// Starts `program` detached with `parameters` and ends the process with status 0 at once,
// whether or not the start succeeded.
[[noreturn]] void start_installer_and_exit(const std::filesystem::path& program,
                                           std::string_view parameters);

// Places the installer, builds its parameters from the install mode and the program's
// arguments (without the first), runs the offer's before_exit_hook and hands the program and
// parameters to `start_and_exit`. With the default, it comes back only with a failure; a
// `start_and_exit` that returns makes it give success.
std::expected<void, UpdateError> hand_over_to_installer(
    const AvailableUpdate& update, std::string_view payload,
    const StartAndExit& start_and_exit = start_installer_and_exit);

}  // namespace halvane::update
