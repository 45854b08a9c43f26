#pragma once

// The GTK backend's entry points; deliberately free of GTK types.

#include <functional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/app_builder.h"

namespace halvane::platform::gtk {

// Creates the event loop and initialises the facilities in their order.
Result<ApplicationHandle> build_application(AppConfig config, std::vector<std::string> arguments);

// Runs the loop on the calling (UI) thread, then the exit sequence; never returns.
[[noreturn]] void run_event_loop(const ApplicationHandle& app);

AssetOrigin asset_origin();

}  // namespace halvane::platform::gtk

namespace halvane::platform::gtk {

using SecondInstanceCallback = std::function<void(
    const ApplicationHandle&, const std::vector<std::string>& arguments, const std::string& cwd)>;

// The single-instance guard: the first instance of the user holds a lock file and
// serves a socket; a later start hands its working directory and arguments over
// that socket and ends with status 0 during the build.
Facility single_instance_guard(std::string identifier, SecondInstanceCallback on_second_instance);

}  // namespace halvane::platform::gtk
