#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "update/update_error.h"

namespace halvane::update {

// Draws the six-character random part of an update folder's name.
using RandomSuffix = std::function<std::string()>;

// Writes to a file descriptor as write(2) does; lets tests stage short and failed writes.
using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Six characters drawn at random from A-Z, a-z and 0-9.
std::string random_update_folder_suffix();

// The path as an error text shows it: its text (invalid UTF-8 replaced by U+FFFD) in double
// quotes, with every backslash doubled.
std::string quoted_path_text(const std::filesystem::path& path);

// "<system message> (os error N) at path \"...\"".
UpdateError path_error(int code, const std::filesystem::path& path);

// Makes a new folder <app_name>-<version>-updater-<random> in the system's temporary folder
// (a relative one taken from the current directory), mode 0700. A name that is taken gives a
// new draw, up to 65,536 attempts in all; then "too many temporary files exist at path
// \"<temporary folder>\"". Any other failure ends at once with path_error for the folder.
std::expected<std::filesystem::path, UpdateError> make_update_folder(
    std::string_view app_name, std::string_view version,
    const RandomSuffix& random_suffix = random_update_folder_suffix);

// Creates the new file `file` (which must not exist; a link there is not followed) and writes
// `payload` whole into it. Interrupted writes are repeated; a write that stops short without a
// system error fails with "failed to write whole buffer at path \"...\"". A file whose writing
// failed is deleted.
std::expected<void, UpdateError> write_new_file(const std::filesystem::path& file,
                                                std::string_view payload, mode_t mode,
                                                const WriteFunction& write = {});

// Makes a new update folder and writes `payload` whole into the new file
// <app_name>-<version>-installer<extension> there with write_new_file (an ".exe" gets the execute
// bits the umask allows). A file whose writing failed is deleted; its folder stays.
std::expected<std::filesystem::path, UpdateError> write_installer_file(
    std::string_view payload, std::string_view app_name, std::string_view version,
    std::string_view extension, const RandomSuffix& random_suffix = random_update_folder_suffix,
    const WriteFunction& write = {});

}  // namespace halvane::update
