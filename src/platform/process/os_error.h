#pragma once

#include <string>

namespace halvane::platform {

// The system's message for an errno value followed by " (os error N)",
// e.g. "No such file or directory (os error 2)". Defined in the core (folders.cpp).
std::string os_error_text(int error_number);

}  // namespace halvane::platform
