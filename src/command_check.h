#pragma once

// Admission of the native commands that pages ask for through the page bridge, and the plugins
// that carry out the admitted ones.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/command_grants.h"
#include "platform/url/url.h"

namespace halvane {

// The origin under which the program serves its embedded assets, as the platform registers it.
struct AssetOrigin {
    std::string scheme;  // "halvane" for a custom scheme, "http" for the localhost-subdomain form
    std::string host;    // "localhost", or "<scheme>.localhost"
    std::optional<uint16_t> port;
    // The localhost-subdomain form is served under "https" to secure pages and "http" to others.
    bool follows_page_security = false;
    // Names of the custom schemes registered with the embedded browser.
    std::vector<std::string> custom_schemes;
};

// `<scheme>://localhost/`: the form used where the browser serves custom schemes directly.
AssetOrigin custom_scheme_asset_origin(std::string scheme);
// `http(s)://<scheme>.localhost/`: the form used where custom schemes are reached through a
// reserved localhost host.
AssetOrigin localhost_subdomain_asset_origin(std::string scheme);

app_context::RequestOrigin classify_origin(const platform::Url& page,
                                           const AssetOrigin& asset_origin);

// The grants admitting the request, in table order; none when it is refused.
std::optional<std::vector<app_context::CommandGrant>> resolve_grants(
    const app_context::CommandGrantTable& table, std::string_view identifier,
    std::string_view window_label, std::string_view webview_label,
    const app_context::RequestOrigin& origin);

// What native commands may touch; called on the UI thread.
struct CommandHost {
    virtual ~CommandHost() = default;
    // None when no window has that label.
    virtual std::optional<std::string> window_title(std::string_view window_label) = 0;
    // `which`: "is_minimized", "is_maximized", "is_visible", "is_focused", "is_decorated",
    // "is_resizable", "is_fullscreen", "is_maximizable", "is_minimizable", "is_closable",
    // "is_enabled", "is_always_on_top". None when no window has that label.
    virtual std::optional<bool> window_flag(std::string_view window_label,
                                            std::string_view which) = 0;
    virtual void exit_app(int code) = 0;
    // Sets the restart request for the exit sequence, then exits.
    virtual void restart_app() = 0;
};

// The identity the app plugin reports.
struct AppIdentity {
    std::string name;                        // "Halvane"
    std::string version;                     // "1.1.5"
    std::string identifier;                  // "com.quellon.halvane"
    std::optional<std::string> bundle_type;  // "nsis" in the Windows build; null when unknown
    std::string framework_version;           // the webview framework's version, e.g. "1.0.0"
};

using CommandResult = std::expected<nlohmann::json, std::string>;

// One admitted plugin command as its plugin sees it.
struct CommandInvocation {
    std::string_view command;    // the command name, e.g. "title"
    const nlohmann::json& args;  // an object
    std::string_view window_label;
    std::string_view webview_label;
    const std::vector<app_context::CommandGrant>& grants;
    const app_context::CommandGrantTable& table;
};

class CommandPlugin {
  public:
    virtual ~CommandPlugin() = default;
    // None when the plugin has no such command.
    virtual std::optional<CommandResult> handle(const CommandInvocation& call) = 0;
};

class PluginRegistry {
  public:
    void add(std::string name, std::unique_ptr<CommandPlugin> plugin);
    CommandPlugin* find(std::string_view name) const;

  private:
    std::map<std::string, std::unique_ptr<CommandPlugin>, std::less<>> plugins_;
};

// The plugins the program registers: app, event, image, menu, path, process, resources, shell,
// tray, updater, webview, window and dialog. `host` must outlive the registry.
PluginRegistry make_plugin_registry(CommandHost& host, AppIdentity identity);

// The bridge's own command for data queued on a channel. Not a plugin command, so a local page
// never has it checked; it is exempt from the grant check for remote pages too.
inline constexpr std::string_view kFetchChannelCommand = "__halvane_fetch_channel";

struct CommandRequest {
    std::string identifier;
    std::string page_url;  // the address of the page that sent it; unparsable counts as remote
    std::string window_label;
    std::string webview_label;
    nlohmann::json args = nlohmann::json::object();  // an object
};

// The answer for the page's pending call: the command's value, or the text its promise is
// rejected with.
CommandResult check_command_request(const CommandRequest& request,
                                    const app_context::CommandGrantTable& table,
                                    const PluginRegistry& plugins, const AssetOrigin& asset_origin);

}  // namespace halvane
