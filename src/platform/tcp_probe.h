#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace halvane::platform {

// Opens a TCP connection to an IPv4 address and closes it at once; true when
// the connection was established within `limit`. Blocks the caller up to `limit`.
bool probe_tcp_ipv4(std::string_view address, uint16_t port, std::chrono::milliseconds limit);

}  // namespace halvane::platform
