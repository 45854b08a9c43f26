/*
 * Builds and runs the application. start_app reads the embedded context, prepares command routing
 * with a fresh bridge key, and fills the AppConfig with facilities, hooks, asset serving, command
 * handling and the page scripts. It then builds the GTK application. The routing host is attached
 * only after the build succeeds, so page commands routed through AppCommandHost see no application
 * until then. route_command parses bridge messages, checks them against the grants and plugins,
 * and encodes the reply.
 */
#include "start_app.h"

#include <memory>

#include "app_context/app_context.h"
#include "app_context/embedded_assets.h"
#include "app_context/updater_settings.h"
#include "asset_serving.h"
#include "command_check.h"
#include "platform/eprint.h"
#include "platform/fatal.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/page_bridge/bridge_message.h"
#include "platform/page_bridge/page_scripts.h"
#include "second_instance.h"
#include "server_process.h"
#include "setup_app.h"
#include "update/bundle_type.h"
#include "update/update_client.h"

namespace halvane {
namespace {

// What the pages' native commands may touch, over the running application.
class AppCommandHost final : public CommandHost {
  public:
    // Until attach runs, app_ is empty: the window queries return nullopt, and the exit and
    // restart requests do nothing.
    void attach(platform::ApplicationHandle app) { app_ = std::move(app); }

    std::optional<std::string> window_title(std::string_view label) override {
        auto window = app_ ? app_->get_window(label) : nullptr;
        if (!window) {
            return std::nullopt;
        }
        return window->title();
    }
    std::optional<bool> window_flag(std::string_view label, std::string_view which) override {
        auto window = app_ ? app_->get_window(label) : nullptr;
        if (!window) {
            return std::nullopt;
        }
        return window->state_flag(which);
    }
    // The exit code is ignored; the request goes through the application's own exit, which in turn
    // triggers on_run_event.
    void exit_app(int) override {
        if (app_) {
            app_->request_exit();
        }
    }
    void restart_app() override {
        if (app_) {
            app_->request_restart();
        }
    }

  private:
    platform::ApplicationHandle app_;
};

// Every piece the command check needs, built once before the application.
struct CommandRouting {
    std::shared_ptr<const app_context::AppContext> context;
    AppCommandHost host;
    PluginRegistry plugins;
    AssetOrigin origin;
    std::string bridge_key;
};

platform::BridgeReply route_command(CommandRouting& routing, const platform::BridgeRequest& in) {
    auto message = platform::parse_bridge_message(in.message_json, routing.bridge_key);
    if (!message) {
        // A message carrying the wrong bridge key is only logged and gets no reply at all. Every
        // other parse error is answered with a failure.
        if (message.error().kind == platform::BridgeMessageError::Kind::wrong_key) {
            platform::eprint_line({message.error().text, "\n"});
            return std::nullopt;
        }
        return platform::Result<std::string>(platform::fail(message.error().text));
    }
    CommandRequest request;
    request.identifier = message->cmd;
    request.page_url = in.page_url;
    request.window_label = in.window_label;
    request.webview_label = in.webview_label;
    request.args = std::move(message->args);
    auto result =
        check_command_request(request, routing.context->grants, routing.plugins, routing.origin);
    if (!result) {
        return platform::Result<std::string>(platform::fail(result.error()));
    }
    return platform::Result<std::string>(platform::encode_bridge_reply(*result));
}

// Reads the updater's section when the application is built; a bad section fails the build.
platform::Facility updater_facility(const app_context::AppContext& context) {
    auto settings = app_context::read_updater_settings(context.settings);
    if (!settings) {
        // A bad updater section does not stop start_app. It becomes a facility whose setup returns
        // the stored error, so build_application fails with that text.
        return {"updater",
                [error = settings.error()](const platform::ApplicationHandle&) -> platform::Status {
                    return std::unexpected(error);
                },
                nullptr};
    }
    return update::make_updater_facility(*settings, context.package, {});
}

std::optional<std::string> bundle_type_text() {
    auto bundle = update::current_bundle_type();
    if (!bundle) {
        return std::nullopt;
    }
    return std::string(update::bundle_type_name(*bundle));
}

}  // namespace

void start_app(std::vector<std::string> arguments) {
    platform::reserve_standard_streams();
    // With SIGPIPE ignored, writing to a closed pipe, such as the server's input, returns an error
    // instead of ending the process.
    platform::ignore_sigpipe();

    auto context = std::make_shared<const app_context::AppContext>(
        app_context::create_app_context(app_context::make_embedded_asset_table()));

    auto routing = std::make_shared<CommandRouting>();
    routing->context = context;
    routing->origin = custom_scheme_asset_origin(platform::gtk::asset_origin().scheme);
    // A new key is made for each run and injected into the pages by page_scripts, and
    // route_command requires it on every message.
    routing->bridge_key = platform::generate_bridge_key();
    routing->plugins =
        make_plugin_registry(routing->host, AppIdentity{std::string(app_context::kProductName),
                                                        std::string(app_context::kAppVersionText),
                                                        std::string(app_context::kAppIdentifier),
                                                        bundle_type_text(), "1.0.0"});

    platform::AppConfig config;
    config.identifier = std::string(app_context::kAppIdentifier);
    config.facilities = {
        platform::gtk::single_instance_guard(config.identifier, on_second_instance),
        {"child-process", nullptr, nullptr},
        {"process", nullptr, nullptr},
        {"message-box", nullptr, nullptr},
        updater_facility(*context),
    };
    config.ready_hook = setup_app;
    config.on_run_event = on_run_event;
    // The lambda holds context, so the asset table outlives any request served from it.
    config.serve_asset = [context](std::string_view path, std::string_view origin) {
        AssetResponse response = serve_asset(context->assets, path, origin);
        return platform::AssetAnswer{response.status, std::move(response.content_type),
                                     std::move(response.headers), std::move(response.body)};
    };
    config.handle_command = [routing](const platform::BridgeRequest& request) {
        return route_command(*routing, request);
    };
    config.page_scripts = platform::page_scripts(routing->bridge_key);
    if (context->default_window_icon) {
        config.default_icon = {context->default_window_icon->rgba,
                               context->default_window_icon->width,
                               context->default_window_icon->height};
    }

    auto app = platform::gtk::build_application(std::move(config), std::move(arguments));
    if (!app) {
        // A failed build ends the process through fatal_error, so the code below runs only with a
        // built application.
        platform::fatal_error("error while building Halvane: " + app.error().message);
    }
    // Attached before the event loop starts, so commands handled by the loop reach the running
    // application.
    routing->host.attach(*app);
    platform::gtk::run_event_loop(*app);
}

}  // namespace halvane
