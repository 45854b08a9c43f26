#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::platform {

// An environment in order: (name, value) pairs, UTF-8 text on every platform.
using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

// The calling process's environment as it is now (entries without "=" are skipped).
EnvironmentList current_environment();

// Linux: names match exactly. A present name has its value replaced where it stands;
// a new one is appended. Entries apply in order.
EnvironmentList merge_environment_posix(EnvironmentList base, const EnvironmentList& entries);

// Windows: names match ignoring case (ASCII case folding; Windows also folds the rest of
// the BMP, which no name of ours needs). A match has its value replaced and keeps the
// spelling it was first set with; a new name is appended. Entries apply in order.
EnvironmentList merge_environment_windows(EnvironmentList base, const EnvironmentList& entries);

// The block that CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: the variables
// sorted by their names' UTF-16 code units, upper-cased (ASCII), each "name=value" and a
// NUL, then a final NUL. An empty list gives two NULs, which Windows requires. Invalid
// UTF-8 becomes U+FFFD.
std::u16string build_windows_environment_block(const EnvironmentList& vars);

}  // namespace halvane::platform
