/*
 * Opens the main window once the local server answers. open_main_window_when_ready awaits
 * wait_for_server, which alternates probes and pauses, and then queues the window build and the
 * splash close. The window's navigation callback sends each address through
 * decide_main_navigation, which allows it, starts an update check or hands it to the browser. The
 * window title follows the page's title.
 */
#include "main_window.h"

#include "navigation.h"
#include "platform/process/launchers.h"
#include "platform/task_runtime.h"
#include "platform/tcp_probe.h"
#include "update/update_check_task.h"

namespace halvane {

ReadinessSteps real_readiness_steps() {
    return {
        [] { return platform::probe_tcp_ipv4("127.0.0.1", kServerPort, kProbeConnectLimit); },
        [] { return platform::sleep_for(kProbePause); },
    };
}

asio::awaitable<int> wait_for_server(ReadinessSteps steps) {
    int probes = 0;
    // A pause follows every failed probe, including the last. The worst case is therefore 120
    // probes of up to 400 ms each plus 120 pauses of 500 ms.
    while (probes < kProbeLimit) {
        ++probes;
        if (steps.probe()) {
            co_return probes;
        }
        co_await steps.pause();
    }
    co_return probes;
}

platform::WindowSettings main_window_settings(const platform::ApplicationHandle& app) {
    // The text is fixed, so it always parses.
    auto start = platform::parse_url("http://localhost:" + std::to_string(kServerPort));
    platform::WindowSettings settings;
    settings.label = "main";
    // The empty fallback never applies, because the fixed text always parses.
    settings.content = platform::ExternalAddress{start ? start->href() : std::string()};
    settings.title = "Halvane";
    settings.width = 1280;
    settings.height = 800;
    settings.min_size = std::pair{999.0, 640.0};
    settings.centered = true;
    settings.file_drop = false;
    // The lambda holds its own copy of the shared handle, so the application stays reachable for
    // as long as the window keeps the callback.
    settings.on_navigation = [handle = platform::clone_app_handle(app)](const platform::Url& url) {
        return on_main_navigation(handle, url);
    };
    settings.on_title_changed = on_main_title_changed;
    return settings;
}

asio::awaitable<void> open_main_window_when_ready(platform::ApplicationHandle app,
                                                  ReadinessSteps steps) {
    // The probe count is not used: the window is built whether or not a probe succeeded.
    co_await wait_for_server(std::move(steps));
    // Both requests go to the UI thread in this order, so "main" exists before "splash" closes.
    (void)app->build_window(main_window_settings(app));
    (void)app->run_on_ui_thread([app] {
        if (auto splash = app->get_window("splash")) {
            (void)splash->close();
        }
    });
}

bool on_main_navigation(const platform::ApplicationHandle& app, const platform::Url& address) {
    switch (decide_main_navigation(address)) {
        case NavigationDecision::request_update_check:
            // Returning false keeps the page where it is while the check runs on its own.
            update::spawn_update_check(platform::clone_app_handle(app), true);
            return false;
        case NavigationDecision::allow:
            return true;
        case NavigationDecision::open_in_browser:
            (void)platform::open_in_browser(address.href());
            return false;
    }
    // Reached only for a value outside the enum's named cases, which is refused.
    return false;
}

void on_main_title_changed(platform::Window& window, const std::string& title) {
    (void)window.set_title(title);
}

}  // namespace halvane
