#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace halvane::platform {

// Deepest nesting of objects and arrays that the reader accepts; the outermost
// container is level 1.
inline constexpr int kJsonMaxDepth = 127;

// Parses one complete RFC 8259 text. Refuses: anything but space, tab, LF or CR
// around the value; a leading byte-order mark (callers drop one themselves);
// nesting deeper than kJsonMaxDepth; control characters or invalid UTF-8 in
// strings; escapes that leave a surrogate unpaired; numbers beyond the range of
// a double. Integers too large for 64 bits become doubles. When a member name
// repeats, the last occurrence wins. The error text is for logs only.
Result<nlohmann::json> parse_json_strict(std::string_view text);

// The same reader, for documents fetched from the network.
Result<nlohmann::json> parse_json_document(std::string_view text);

}  // namespace halvane::platform
