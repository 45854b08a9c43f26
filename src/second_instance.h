#pragma once

#include <string>
#include <vector>

#include "platform/app.h"

namespace halvane {

// A second start has handed over its arguments: bring the main window (or the
// splash while the server starts) to the front. The arguments are not used.
void on_second_instance(const platform::ApplicationHandle& app,
                        const std::vector<std::string>& arguments, const std::string& cwd);

}  // namespace halvane
