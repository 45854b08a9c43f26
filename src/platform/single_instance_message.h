#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::platform {

// dwData of the record a second start sends to the running instance.
inline constexpr uint64_t kSingleInstanceMessageTag = 1542;

// The record's text: the working directory, then "|" and each argument, then
// one NUL byte. Nothing is escaped, so a "|" inside an argument splits it on
// the receiving side.
std::string encode_single_instance_message(std::string_view cwd,
                                           const std::vector<std::string>& args);

struct SingleInstanceMessage {
    std::string cwd;
    std::vector<std::string> args;

    bool operator==(const SingleInstanceMessage&) const = default;
};

// Reads the text up to its first NUL byte, or all of `data` when it holds none,
// never beyond it; decodes it as UTF-8 with U+FFFD for invalid sequences and
// splits it at every "|": the first segment is the working directory, the others
// the arguments.
SingleInstanceMessage decode_single_instance_message(std::span<const std::byte> data);

}  // namespace halvane::platform
