#pragma once

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/app_builder.h"

namespace halvane {

// The process entry: builds the application and runs its event loop; never returns.
[[noreturn]] void start_app(std::vector<std::string> arguments);

// Stops the server when the event loop has ended; every other event is ignored.
void on_run_event(const platform::ApplicationHandle& app, platform::RunEvent event);

}  // namespace halvane
