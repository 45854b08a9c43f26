#pragma once

#include <string>
#include <vector>

namespace halvane {

// The process entry: builds the application and runs its event loop; never returns.
[[noreturn]] void start_app(std::vector<std::string> arguments);

}  // namespace halvane
