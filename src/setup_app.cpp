/*
 * Performs the application's ready step. It shows the splash window, works out resource, data and
 * config paths with verbatim prefixes removed, and logs them as lossy UTF-8. It then launches the
 * server and stores the child as managed ServerProcess state for stop_server. Three detached tasks
 * follow: relaying the server's output, an update check, and opening the main window once the
 * server is ready.
 */
#include "setup_app.h"

#include "config_env.h"
#include "config_keys.h"
#include "launch_server.h"
#include "main_window.h"
#include "platform/eprint.h"
#include "platform/folders.h"
#include "platform/task_runtime.h"
#include "platform/utf8.h"
#include "server_process.h"
#include "update/update_check_task.h"

namespace halvane {
namespace {

constexpr std::string_view kVerbatimPrefix = R"(\\?\)";

std::string path_text(const std::filesystem::path& path) {
    // Lossy conversion keeps log lines printable even for paths with bytes that are not valid
    // UTF-8.
    return platform::utf8_lossy(path.native());
}

}  // namespace

std::filesystem::path strip_verbatim_prefix(std::filesystem::path path) {
    std::string text = path_text(path);
    // For example, "\\\\?\\C:\\app" becomes "C:\\app". When the prefix is stripped, the result is
    // rebuilt from the lossy text rather than from the original bytes.
    if (std::string_view(text).starts_with(kVerbatimPrefix)) {
        return std::filesystem::path(text.substr(kVerbatimPrefix.size()));
    }
    return path;
}

platform::WindowSettings splash_window_settings() {
    platform::WindowSettings settings;
    // second_instance falls back to this label while the main window does not exist yet.
    settings.label = "splash";
    settings.content = platform::AppPage{"index.html"};
    settings.title = "Halvane";
    settings.width = 420;
    settings.height = 260;
    settings.resizable = false;
    settings.decorations = false;
    settings.centered = true;
    // Runs before the page's own scripts, so the splash page can read window.__APP_VERSION__ as
    // soon as it loads.
    settings.document_start_scripts = {std::string("window.__APP_VERSION__='") + kAppVersion +
                                       "';"};
    return settings;
}

asio::awaitable<void> relay_server_output(std::shared_ptr<platform::ChildEventReceiver> events) {
    // receive yields nothing once the channel closes, which ends the task. Event kinds other than
    // output lines are skipped.
    while (auto event = co_await events->receive()) {
        using Kind = platform::ChildEvent::Kind;
        if (event->kind == Kind::stdout_line || event->kind == Kind::stderr_line) {
            platform::relay_line(event->bytes);
        }
    }
}

platform::Status setup_app(const platform::ApplicationHandle& app) {
    // The handle is cloned before anything can fail, for the main-window task started last.
    auto window_task_handle = platform::clone_app_handle(app);

    if (auto status = app->build_window(splash_window_settings()); !status) {
        return status;
    }

    auto resource_dir = app->resource_dir();
    if (!resource_dir) {
        return platform::fail("unknown path");
    }
    const auto resources = strip_verbatim_prefix(*resource_dir);
    const auto script = platform::join_path(resources, "resources/server/dist/index.js");
    const auto web_folder = platform::join_path(resources, "resources/web");
    platform::eprint_line({"[shell] resource_dir=", path_text(resources), "\n"});

    std::error_code ec;
    // The check only feeds the log line. A missing script does not stop the launch here.
    const bool script_exists = std::filesystem::exists(script, ec) && !ec;
    platform::eprint_line(
        {"[shell] script=", path_text(script), " exists=", script_exists ? "true" : "false", "\n"});

    auto app_data = app->app_data_dir();
    if (!app_data) {
        return platform::fail("unknown path");
    }
    const auto data_folder = platform::join_path(strip_verbatim_prefix(*app_data), "data");
    platform::eprint_line({"[shell] data_dir=", path_text(data_folder), "\n"});

    auto config_folder = app->app_data_dir();
    if (!config_folder) {
        return platform::fail("unknown path");
    }
    const auto config_path = platform::join_path(*config_folder, "config.json");
    ConfigEnv config = read_config_env(config_path);
    platform::eprint_line(
        {"[shell] config=", path_text(config_path), " keys=", format_config_keys(config), "\n"});

    auto server = launch_server(script, web_folder, data_folder, std::move(config));
    if (!server) {
        return std::unexpected(server.error());
    }
    auto process = std::make_shared<ServerProcess>();
    process->child = std::move(server->child);
    // The child is stored before the tasks start, so an exit at any later point lets stop_server
    // find and kill it.
    app->state().manage(process);

    // The events receiver moves into a shared_ptr, so the copyable task lambda can share it with
    // the coroutine.
    platform::spawn_detached([events = std::shared_ptr<platform::ChildEventReceiver>(std::move(
                                  server->events))] { return relay_server_output(events); });
    update::spawn_update_check(platform::clone_app_handle(app), false);
    platform::spawn_detached([handle = std::move(window_task_handle)] {
        return open_main_window_when_ready(handle, real_readiness_steps());
    });
    return {};
}

}  // namespace halvane
