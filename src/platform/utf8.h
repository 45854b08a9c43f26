#pragma once

#include <string>
#include <string_view>

namespace halvane::platform {

// Valid UTF-8 as the Unicode Standard defines it (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence by one
// U+FFFD, the Unicode Standard's recommended practice.
std::string utf8_lossy(std::string_view bytes);

}  // namespace halvane::platform
