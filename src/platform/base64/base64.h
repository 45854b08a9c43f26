#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace halvane::platform {

// Standard alphabet (A-Z a-z 0-9 + /) with "=" padding.
std::string base64_encode(std::string_view bytes);

// Strict decoding: standard alphabet, no whitespace, padding exactly as the length needs it,
// zero bits after the last byte. The failure texts, in the order they are tested:
//   "Invalid symbol B, offset P."       first byte that is neither an alphabet symbol nor "="
//                                        (or any byte after the padding began); B is its value
//                                        in decimal, P its zero-based position in the input
//   "Invalid input length: N"           N symbols before the padding, N % 4 == 1
//   "Invalid padding"                   the padding is missing, short or too long
//   "Invalid last symbol B, offset P."  the last symbol before the padding carries set bits
//                                        that belong to no byte; B and P as above
Result<std::string> base64_decode(std::string_view text);

}  // namespace halvane::platform
