#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace halvane::platform {

// Extracts every entry of the ZIP archive held in `archive` into the existing folder
// `destination`, creating subfolders as needed. Nothing is ever written outside `destination`:
// before anything is written, every entry name is checked, and an archive with an absolute
// name, a ".." segment or a symbolic-link entry is refused as a whole. Backslashes in names
// count as separators. Files made on Unix keep their permission bits (setuid, setgid and
// sticky dropped); other files get the default mode. Failure texts:
//   "invalid Zip archive: " + description     not a ZIP archive, damaged, refused entry
//   "unsupported Zip archive: " + description  multi-disk, unknown compression or encryption
//   "provided password is incorrect"           an entry is encrypted
//   "specified file not found in archive"      an entry the directory names is missing
//   "i/o error"                                an entry could not be read or written
// A file whose writing failed is removed; entries extracted before it stay.
Status extract_zip_archive(std::string_view archive, const std::filesystem::path& destination);

}  // namespace halvane::platform
