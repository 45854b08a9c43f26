#pragma once

#include <filesystem>
#include <memory>

#include <asio/awaitable.hpp>

#include "platform/app.h"
#include "platform/process/child_event.h"

namespace halvane {

// Drops a leading `\\?\` (the verbatim form of Windows paths); anything else stays as it is.
std::filesystem::path strip_verbatim_prefix(std::filesystem::path path);

platform::WindowSettings splash_window_settings();

// The ready hook: splash, the four "[shell] " lines, config.json, the server and its tasks.
platform::Status setup_app(const platform::ApplicationHandle& app);

// Writes every line of the server's output to standard error until the channel closes.
asio::awaitable<void> relay_server_output(std::shared_ptr<platform::ChildEventReceiver> events);

}  // namespace halvane
