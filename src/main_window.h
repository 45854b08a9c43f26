#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "platform/app.h"
#include "platform/url/url.h"

namespace halvane {

inline constexpr uint16_t kServerPort = 8910;
inline constexpr int kProbeLimit = 120;
inline constexpr auto kProbeConnectLimit = std::chrono::milliseconds(400);
inline constexpr auto kProbePause = std::chrono::milliseconds(500);

// The two steps of the readiness wait, replaceable so the loop can run on a test's clock.
struct ReadinessSteps {
    std::function<bool()> probe;                   // one connect attempt
    std::function<asio::awaitable<void>()> pause;  // the pause after a failed probe
};

ReadinessSteps real_readiness_steps();

// Probes until one succeeds or the limit is reached; gives the number of probes made.
asio::awaitable<int> wait_for_server(ReadinessSteps steps);

platform::WindowSettings main_window_settings(const platform::ApplicationHandle& app);

// The task: wait for the server, build "main" on the start address, close "splash".
asio::awaitable<void> open_main_window_when_ready(platform::ApplicationHandle app,
                                                  ReadinessSteps steps);

// Decides a top-level navigation of the main window; false refuses it.
bool on_main_navigation(const platform::ApplicationHandle& app, const platform::Url& address);

// The page's document title becomes the window title.
void on_main_title_changed(platform::Window& window, const std::string& title);

}  // namespace halvane
