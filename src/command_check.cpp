/*
 * Decides whether a page's command request may run and, if so, dispatches it to a small set of
 * built-in plugins. check_command_request classifies the page URL against the asset origin as
 * local or remote, looks up the grants for the identifier in the grant table, and only then hands
 * a CommandInvocation to the plugin named in the identifier. PluginRegistry owns the plugins by
 * name; make_plugin_registry passes the CommandHost by reference to the window and process
 * plugins, so the host must outlive the registry. A plugin signals an unknown command by returning
 * no result, which the checker reports as not found.
 */
#include "command_check.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace halvane {

using app_context::CommandGrant;
using app_context::CommandGrantTable;
using app_context::RequestOrigin;
using platform::HostKind;
using platform::Url;

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kLocalhostSuffix = ".localhost";

struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};

// Splits "plugin:<name>|<command>": "plugin:window|title" gives window and title, anything after a
// second "|" is dropped, and "plugin:window" gives an empty command. Identifiers without the
// prefix are the program's own commands.
std::optional<PluginCommand> split_plugin_identifier(std::string_view identifier) {
    if (!identifier.starts_with(kPluginPrefix)) {
        return std::nullopt;
    }
    std::string_view rest = identifier.substr(kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
        return PluginCommand{rest, {}};
    }
    std::string_view command = rest.substr(bar + 1);
    command = command.substr(0, command.find('|'));
    return PluginCommand{rest.substr(0, bar), command};
}

// Shared format of every argument error, e.g. "invalid args `code` for command `exit`: missing
// required key code".
std::string invalid_arg(std::string_view key, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(why);
}

// Registered for plugins that expose no commands here, so each of their commands ends as not found
// after passing the grant check.
class NoCommandsPlugin final : public CommandPlugin {
  public:
    std::optional<CommandResult> handle(const CommandInvocation&) override { return std::nullopt; }
};

class AppPlugin final : public CommandPlugin {
  public:
    explicit AppPlugin(AppIdentity identity) : identity_(std::move(identity)) {}

    // Answers from the identity copied at construction; unknown command names fall through to not
    // found, and bundle_type becomes JSON null when absent.
    std::optional<CommandResult> handle(const CommandInvocation& call) override {
        if (call.command == "version") {
            return nlohmann::json(identity_.version);
        }
        if (call.command == "name") {
            return nlohmann::json(identity_.name);
        }
        if (call.command == "identifier") {
            return nlohmann::json(identity_.identifier);
        }
        if (call.command == "bundle_type") {
            return identity_.bundle_type ? nlohmann::json(*identity_.bundle_type)
                                         : nlohmann::json(nullptr);
        }
        if (call.command == "morva_version") {
            return nlohmann::json(identity_.framework_version);
        }
        return std::nullopt;
    }

  private:
    AppIdentity identity_;
};

constexpr std::array<std::string_view, 12> kWindowFlags = {
    "is_minimized",   "is_maximized", "is_visible",    "is_focused",
    "is_decorated",   "is_resizable", "is_fullscreen", "is_maximizable",
    "is_minimizable", "is_closable",  "is_enabled",    "is_always_on_top",
};

class WindowPlugin final : public CommandPlugin {
  public:
    explicit WindowPlugin(CommandHost& host) : host_(host) {}

    // Handles "title" and the twelve boolean queries of kWindowFlags; for a flag, the command name
    // itself is what the host is asked about.
    std::optional<CommandResult> handle(const CommandInvocation& call) override {
        const bool is_flag =
            std::find(kWindowFlags.begin(), kWindowFlags.end(), call.command) != kWindowFlags.end();
        if (call.command != "title" && !is_flag) {
            return std::nullopt;
        }
        // The page names the window it asks about; without a label it asks about its own.
        std::string label(call.window_label);
        if (auto it = call.args.find("label"); it != call.args.end()) {
            if (!it->is_string()) {
                return std::unexpected(invalid_arg("label", call.command, "expected a string"));
            }
            label = it->get<std::string>();
        }
        if (call.command == "title") {
            auto title = host_.window_title(label);
            // Either query yields no value when the host knows no window under the label, and that
            // is reported as "window not found".
            if (!title) {
                return std::unexpected(std::string("window not found"));
            }
            return nlohmann::json(std::move(*title));
        }
        auto flag = host_.window_flag(label, call.command);
        if (!flag) {
            return std::unexpected(std::string("window not found"));
        }
        return nlohmann::json(*flag);
    }

  private:
    CommandHost& host_;
};

// Accepts only JSON integers inside the int32 range; the unsigned case is tested first so large
// positive values are bounded before any signed reading. Example: 4294967296 and -2147483649 give
// none, -1 gives -1, and 1.5 or "1" give none.
std::optional<int> exit_code(const nlohmann::json& value) {
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        return v <= static_cast<uint64_t>(highest) ? std::optional<int>(static_cast<int>(v))
                                                   : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        return v >= lowest && v <= highest ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
    }
    return std::nullopt;
}

class ProcessPlugin final : public CommandPlugin {
  public:
    explicit ProcessPlugin(CommandHost& host) : host_(host) {}

    std::optional<CommandResult> handle(const CommandInvocation& call) override {
        if (call.command == "exit") {
            auto it = call.args.find("code");
            if (it == call.args.end()) {
                return std::unexpected(invalid_arg("code", "exit", "missing required key code"));
            }
            auto code = exit_code(*it);
            if (!code) {
                return std::unexpected(
                    invalid_arg("code", "exit", "expected an integer of 32 bits"));
            }
            // The command answers null once the host's exit call returns; restart below does the
            // same.
            host_.exit_app(*code);
            return nlohmann::json(nullptr);
        }
        if (call.command == "restart") {
            host_.restart_app();
            return nlohmann::json(nullptr);
        }
        return std::nullopt;
    }

  private:
    CommandHost& host_;
};

// Programs a page may start come from the grant's command scope and the shell's global scope;
// the table configures neither, so every program is refused.
class ShellPlugin final : public CommandPlugin {
  public:
    std::optional<CommandResult> handle(const CommandInvocation& call) override {
        if (call.command != "execute" && call.command != "spawn") {
            return std::nullopt;
        }
        // The argument is checked first, so a missing or non-string program gets an argument
        // error, and any string gets the refusal naming it.
        auto it = call.args.find("program");
        if (it == call.args.end()) {
            return std::unexpected(
                invalid_arg("program", call.command, "missing required key program"));
        }
        if (!it->is_string()) {
            return std::unexpected(invalid_arg("program", call.command, "expected a string"));
        }
        return std::unexpected("program not allowed on the configured shell scope: " +
                               it->get<std::string>());
    }
};

std::string not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace

AssetOrigin custom_scheme_asset_origin(std::string scheme) {
    AssetOrigin origin;
    origin.host = "localhost";
    origin.custom_schemes.push_back(scheme);
    origin.scheme = std::move(scheme);
    return origin;
}

AssetOrigin localhost_subdomain_asset_origin(std::string scheme) {
    AssetOrigin origin;
    origin.scheme = "http";
    origin.host = scheme + std::string(kLocalhostSuffix);
    origin.follows_page_security = true;
    origin.custom_schemes.push_back(std::move(scheme));
    return origin;
}

RequestOrigin classify_origin(const Url& page, const AssetOrigin& asset_origin) {
    const bool secure = page.scheme == "https";
    std::string_view reference_scheme = asset_origin.scheme;
    if (asset_origin.follows_page_security) {
        reference_scheme = secure ? "https" : "http";
    }
    const bool same_scheme = page.scheme == reference_scheme;
    // Opaque hosts of other schemes are names too; only IP addresses and absent hosts are not.
    const bool has_domain =
        (page.host_kind == HostKind::domain || page.host_kind == HostKind::opaque) &&
        !page.host.empty();

    if (same_scheme && has_domain && page.host == asset_origin.host) {
        return RequestOrigin::local();
    }
    if (same_scheme && page.has_host() && page.host == asset_origin.host &&
        page.port == asset_origin.port) {
        return RequestOrigin::local();
    }
    if (same_scheme && page.host.size() >= kLocalhostSuffix.size() &&
        page.host.ends_with(kLocalhostSuffix)) {
        const std::string_view name =
            std::string_view(page.host).substr(0, page.host.size() - kLocalhostSuffix.size());
        for (const std::string& scheme : asset_origin.custom_schemes) {
            if (name == scheme) {
                return RequestOrigin::local();
            }
        }
    }
    return RequestOrigin::remote(page.href());
}

std::optional<std::vector<CommandGrant>> resolve_grants(const CommandGrantTable& table,
                                                        std::string_view identifier,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const RequestOrigin& origin) {
    // Denial wins: one denied grant whose origin admits the request refuses it, whatever the
    // window and webview labels, before any allowed grant is looked at.
    if (auto denied = table.denied.find(identifier); denied != table.denied.end()) {
        for (const CommandGrant& grant : denied->second) {
            if (grant.origin.admits(origin)) {
                return std::nullopt;
            }
        }
    }
    auto allowed = table.allowed.find(identifier);
    if (allowed == table.allowed.end()) {
        return std::nullopt;
    }
    std::vector<CommandGrant> admitted;
    for (const CommandGrant& grant : allowed->second) {
        if (!grant.origin.admits(origin)) {
            continue;
        }
        // A grant is kept when any webview pattern matches the webview label or any window pattern
        // matches the window label; a grant with neither kind of pattern is never kept.
        bool label_matches = false;
        for (const auto& pattern : grant.webview_patterns) {
            label_matches = label_matches || pattern.matches(webview_label);
        }
        for (const auto& pattern : grant.window_patterns) {
            label_matches = label_matches || pattern.matches(window_label);
        }
        if (label_matches) {
            admitted.push_back(grant);
        }
    }
    // An empty list is reported as no grants, so callers treat it exactly like an identifier
    // missing from the table.
    if (admitted.empty()) {
        return std::nullopt;
    }
    return admitted;
}

void PluginRegistry::add(std::string name, std::unique_ptr<CommandPlugin> plugin) {
    // A second add under the same name replaces and destroys the earlier plugin.
    plugins_[std::move(name)] = std::move(plugin);
}

// The returned pointer does not own the plugin and stays valid while the registry holds it; an
// unknown name gives nullptr.
CommandPlugin* PluginRegistry::find(std::string_view name) const {
    auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : it->second.get();
}

PluginRegistry make_plugin_registry(CommandHost& host, AppIdentity identity) {
    PluginRegistry registry;
    registry.add("app", std::make_unique<AppPlugin>(std::move(identity)));
    registry.add("process", std::make_unique<ProcessPlugin>(host));
    registry.add("shell", std::make_unique<ShellPlugin>());
    registry.add("window", std::make_unique<WindowPlugin>(host));
    // Nine names with no commands here, so requests to them are checked against the grant table
    // and then answered as not found.
    for (std::string_view name :
         {"dialog", "event", "image", "menu", "path", "resources", "tray", "updater", "webview"}) {
        registry.add(std::string(name), std::make_unique<NoCommandsPlugin>());
    }
    return registry;
}

CommandResult check_command_request(const CommandRequest& request, const CommandGrantTable& table,
                                    const PluginRegistry& plugins,
                                    const AssetOrigin& asset_origin) {
    const std::optional<PluginCommand> plugin_command = split_plugin_identifier(request.identifier);

    // A page URL that does not parse stays a remote origin holding the raw text; a parsed one is
    // classified against the asset origin.
    RequestOrigin origin = RequestOrigin::remote(request.page_url);
    if (auto page = platform::parse_url(request.page_url)) {
        origin = classify_origin(*page, asset_origin);
    }

    // No channel is ever opened, so there is never queued data to hand out.
    if (request.identifier == kFetchChannelCommand) {
        return nlohmann::json(nullptr);
    }

    std::optional<std::vector<CommandGrant>> grants;
    // Plugin commands and requests from remote pages are always checked; the program's own
    // commands from a local page are checked only when the table asks for it.
    const bool checked = plugin_command || !origin.is_local() || table.own_commands_checked;
    if (checked) {
        grants = resolve_grants(table, request.identifier, request.window_label,
                                request.webview_label, origin);
        if (!grants) {
            return std::unexpected("Command " + request.identifier + " not allowed by ACL");
        }
    }

    if (!plugin_command) {
        // The program defines no commands of its own.
        return std::unexpected(not_found(request.identifier));
    }

    CommandPlugin* plugin = plugins.find(plugin_command->plugin);
    if (plugin == nullptr) {
        // An unregistered plugin is reported by its command part only, e.g. "Command title not
        // found", while a non-plugin identifier is reported whole.
        return std::unexpected(not_found(plugin_command->command));
    }
    const nlohmann::json empty = nlohmann::json::object();
    // Arguments sent as JSON null are treated as an empty object; arrays, strings or numbers are
    // refused before any plugin runs.
    const nlohmann::json& args = request.args.is_null() ? empty : request.args;
    if (!args.is_object()) {
        return std::unexpected("invalid args for command `" + std::string(plugin_command->command) +
                               "`: expected an object");
    }
    // *grants is always engaged here: a plugin identifier makes `checked` true, and a failed grant
    // lookup has already returned.
    const CommandInvocation call{plugin_command->command, args,    request.window_label,
                                 request.webview_label,   *grants, table};
    std::optional<CommandResult> result;
    // JSON errors thrown inside a plugin, such as reading a value of the wrong kind, become an
    // error naming the command; other exceptions are not caught here.
    try {
        result = plugin->handle(call);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected("command `" + std::string(plugin_command->command) +
                               "` failed: " + e.what());
    }
    // No result means the plugin did not recognize the command, e.g. "plugin:app|unknown" gives
    // "Command unknown not found".
    if (!result) {
        return std::unexpected(not_found(plugin_command->command));
    }
    return std::move(*result);
}

}  // namespace halvane
