/*
 * Implements the application on GTK and WebKit. Building records the UI thread, opens the display,
 * sets up the web context and the asset scheme, then runs each facility's init in order. Running
 * starts gtk_main and calls the ready hook from the first idle pass. When the loop returns, it
 * runs the exit hooks and the exit event, optionally spawns a restart, and ends the process.
 * Windows are kept by label, and the loop quits when the last one is destroyed. Work from other
 * threads is handed to the default main context.
 */
#include <spawn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/fatal.h"
#include "platform/folders.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/web_extension/messages.h"

// Passed to posix_spawn so a restarted process inherits this environment.
extern char** environ;

namespace halvane::platform::gtk {
namespace {

// Boxes a std::function on the heap so it can pass through a C callback's data pointer;
// run_queued_work takes ownership.
struct QueuedWork {
    std::function<void()> work;
};

// The box is deleted after one run, and G_SOURCE_REMOVE keeps the source from firing again.
gboolean run_queued_work(gpointer data) {
    std::unique_ptr<QueuedWork> queued(static_cast<QueuedWork*>(data));
    queued->work();
    return G_SOURCE_REMOVE;
}

// Installed beside the executable; a program run from the build tree uses the build's copy.
std::string web_extension_folder() {
    // If the executable path cannot be found, or no extension folder sits beside it, the folder
    // given at build time is used.
    if (auto exe = current_executable_path()) {
        auto beside = exe->parent_path() / kExtensionFolder;
        std::error_code ec;
        if (std::filesystem::is_directory(beside, ec)) {
            return beside.string();
        }
    }
    return HALVANE_BUILD_WEB_EXTENSION_DIR;
}

// Where refused navigations end; their empty answer is never shown (see the response policy).
void register_refused_scheme(WebKitWebContext* context) {
    // Every request to this scheme is answered with status 204 and an empty body.
    webkit_web_context_register_uri_scheme(
        context, kRefusedScheme,
        +[](WebKitURISchemeRequest* request, gpointer) {
            GInputStream* empty = g_memory_input_stream_new();
            WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
            webkit_uri_scheme_response_set_status(response, 204, nullptr);
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(empty);
        },
        nullptr, nullptr);
}

// The profile lives in the identifier's folder under the local data folder. If that folder is
// unavailable, both directories stay null and WebKit chooses its own.
WebKitWebContext* make_web_context(const std::string& identifier) {
    std::string data_dir;
    std::string cache_dir;
    if (auto local = local_data_folder()) {
        auto profile = *local / identifier;
        data_dir = profile.string();
        cache_dir = (profile / "cache").string();
    }
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
    // Drops the local reference once the manager has been handed to the context.
    g_object_unref(manager);
    webkit_web_context_set_web_extensions_directory(context, web_extension_folder().c_str());
    register_refused_scheme(context);
    return context;
}

}  // namespace

GtkApp::GtkApp(AppConfig config, std::vector<std::string> arguments)
    : config_(std::move(config)), arguments_(std::move(arguments)) {}

Status GtkApp::initialise() {
    // Recorded first, so on_ui_thread is already correct when facility inits run.
    ui_thread_ = std::this_thread::get_id();
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("failed to initialise GTK: cannot open the display");
    }
    context_ = make_web_context(config_.identifier);
    register_asset_scheme(context_, *this);
    // Requires that the object is owned by a shared_ptr; build_application guarantees this.
    auto self = shared_from_this();
    // Facilities without init are skipped. The first failing init ends the build, and the
    // facilities after it are not initialised.
    for (const Facility& facility : config_.facilities) {
        if (!facility.init) {
            continue;
        }
        if (auto status = facility.init(self); !status) {
            return status;
        }
    }
    return {};
}

void GtkApp::run() {
    auto self = shared_from_this();
    // The ready hook runs once the loop is running. If it fails, the process ends through
    // fatal_error, so no exit hooks run.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* app = static_cast<GtkApp*>(data);
            auto handle = app->shared_from_this();
            if (app->config_.ready_hook) {
                if (auto status = app->config_.ready_hook(handle); !status) {
                    fatal_error("Failed to setup app: error encountered during setup hook: " +
                                status.error().message);
                }
            }
            if (app->config_.on_run_event) {
                app->config_.on_run_event(handle, RunEvent::ready);
            }
            return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    run_exit_sequence();
    // Ends the process with status 0 after the exit sequence; run never returns.
    exit_process_now(0);
}

void GtkApp::run_exit_sequence() {
    // Set first, so run_on_ui_thread refuses new work from here on and window_destroyed no longer
    // calls gtk_main_quit.
    loop_ended_ = true;
    auto self = shared_from_this();
    for (const Facility& facility : config_.facilities) {
        if (facility.on_exit) {
            facility.on_exit(self);
        }
    }
    if (config_.on_run_event) {
        config_.on_run_event(self, RunEvent::exit);
    }
    cleanup_before_exit();
    if (restart_requested_) {
        if (auto exe = executable_path()) {
            // The saved arguments are reused with argv[0] replaced by the executable's path. The
            // argv pointers point into args, which stays alive until the spawn has returned.
            std::vector<std::string> args = arguments_;
            if (args.empty()) {
                args.push_back(exe->string());
            } else {
                args[0] = exe->string();
            }
            std::vector<char*> argv;
            for (auto& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            pid_t pid;
            // A restart that cannot start is ignored: the process still ends normally.
            (void)posix_spawn(&pid, exe->c_str(), nullptr, nullptr, argv.data(), environ);
        }
    }
}

Status GtkApp::build_window(WindowSettings settings) {
    if (on_ui_thread()) {
        return build_window_now(std::move(settings));
    }
    // From another thread, success means only that the window was queued. Any failure of
    // build_window_now is then discarded. The settings are held in a shared_ptr so the lambda
    // stays copyable for std::function.
    auto shared = std::make_shared<WindowSettings>(std::move(settings));
    return run_on_ui_thread([this, shared] { (void)build_window_now(std::move(*shared)); });
}

Status GtkApp::build_window_now(WindowSettings settings) {
    // Labels must be unique; a duplicate is refused before any window is created.
    if (windows_.contains(settings.label)) {
        return fail("a window labelled `" + settings.label + "` already exists");
    }
    auto window = std::make_shared<GtkWebWindow>(*this, std::move(settings));
    // A window that fails to realize is never added to the map.
    if (auto status = window->realize(context_); !status) {
        return status;
    }
    windows_.emplace(window->label(), window);
    return {};
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) {
        return nullptr;
    }
    return it->second;
}

// When the last window goes, the loop is quit, unless it has already ended.
void GtkApp::window_destroyed(const std::string& label) {
    windows_.erase(label);
    if (windows_.empty() && !loop_ended_) {
        gtk_main_quit();
    }
}

// On the UI thread the work runs before this returns. From any other thread it is queued to the
// default main context. After the loop has ended it is refused.
Status GtkApp::run_on_ui_thread(std::function<void()> work) {
    if (loop_ended_) {
        return fail("the event loop has ended");
    }
    if (on_ui_thread()) {
        work();
        return {};
    }
    g_main_context_invoke(nullptr, run_queued_work, new QueuedWork{std::move(work)});
    return {};
}

void GtkApp::message_box(MessageBoxRequest box, std::function<void(bool)> on_answer) {
    auto shared = std::make_shared<MessageBoxRequest>(std::move(box));
    (void)run_on_ui_thread([shared, on_answer = std::move(on_answer)]() mutable {
        show_message_box(*shared, std::move(on_answer));
    });
}

Result<std::filesystem::path> GtkApp::resource_dir() {
    auto exe = executable_path();
    if (!exe) {
        return exe;
    }
    return exe->parent_path();
}

Result<std::filesystem::path> GtkApp::app_data_dir() {
    auto roaming = roaming_data_folder();
    if (!roaming) {
        return roaming;
    }
    return *roaming / config_.identifier;
}

Result<std::filesystem::path> GtkApp::executable_path() {
    return current_executable_path();
}

// Ignored once the loop has ended.
void GtkApp::request_exit() {
    (void)run_on_ui_thread([] { gtk_main_quit(); });
}

void GtkApp::request_restart() {
    // The flag is set before the exit request, so run_exit_sequence sees it.
    restart_requested_ = true;
    request_exit();
}

void GtkApp::cleanup_before_exit() {
    std::fflush(stdout);
    std::fflush(stderr);
}

BridgeReply GtkApp::handle_bridge_request(const BridgeRequest& request) {
    if (!config_.handle_command) {
        // Without a handler the request is dropped unanswered.
        return std::nullopt;
    }
    return config_.handle_command(request);
}

Result<ApplicationHandle> build_application(AppConfig config, std::vector<std::string> arguments) {
    // make_shared is needed because initialise calls shared_from_this.
    auto app = std::make_shared<GtkApp>(std::move(config), std::move(arguments));
    if (auto status = app->initialise(); !status) {
        return std::unexpected(status.error());
    }
    return app;
}

void run_event_loop(const ApplicationHandle& app) {
    // Works on the handle produced by build_application.
    auto gtk_app = std::dynamic_pointer_cast<GtkApp>(app);
    gtk_app->run();
}

AssetOrigin asset_origin() {
    return {kAssetScheme, kAssetHost};
}

}  // namespace halvane::platform::gtk
