#pragma once

// The settings record the application is built from.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url/url.h"

namespace halvane::app_context {

// How pages reach the page bridge: directly, or through an isolating frame.
enum class SecurityPattern { plain, isolation };

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool freeze_prototype = false;
    bool asset_csp_untouched = false;
    bool asset_protocol_enabled = false;
    std::vector<std::filesystem::path> asset_protocol_scope;
    SecurityPattern pattern = SecurityPattern::plain;
    std::vector<std::string> capabilities;
    // Extra headers of every served asset, in order.
    std::optional<std::vector<std::pair<std::string, std::string>>> response_headers;
};

// A window the platform would create from the settings at start. The shell creates its
// windows in code, so the settings list none.
struct WindowSettings {
    std::string label;
    std::string url;
    std::string title;
    double width = 800;
    double height = 600;
    bool resizable = true;
    bool decorations = true;
    bool center = false;
};

struct AppSettings {
    std::optional<std::string> product_name;
    std::optional<std::string> product_version;
    std::string identifier;
    std::optional<std::string> main_program_name;
    std::filesystem::path frontend_folder;
    std::optional<platform::Url> dev_address;
    std::vector<std::filesystem::path> bundle_icons;
    std::vector<std::filesystem::path> side_programs;
    std::vector<WindowSettings> window_entries;
    SecuritySettings security;
    bool global_page_api = false;
    std::optional<std::filesystem::path> tray_icon;
    bool macos_private_api = false;
    bool gtk_application_id = false;
    // Section name to its JSON value; a facility without a section runs with its defaults.
    std::map<std::string, nlohmann::json, std::less<>> plugins;
};

}  // namespace halvane::app_context
