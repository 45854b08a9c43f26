#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/error.h"

namespace halvane::platform {

enum class RunEvent { ready, exit_requested, exit, window_event };

// A facility registered with the application: initialised in registration order
// during the build, its exit hook run in the same order when the loop has ended.
struct Facility {
    std::string name;
    std::function<Status(const ApplicationHandle&)> init;
    std::function<void(const ApplicationHandle&)> on_exit;
};

// One answer of the private asset origin.
struct AssetAnswer {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A page's request for a native command, as the page bridge delivers it.
struct BridgeRequest {
    std::string message_json;  // what the page posted, as JSON text
    std::string page_url;
    std::string window_label;
    std::string webview_label;
};

// The reply: JSON text on success, the rejection text otherwise; none drops the request unanswered.
using BridgeReply = std::optional<Result<std::string>>;

struct WindowIcon {
    std::span<const uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Everything the platform needs to build the running application.
struct AppConfig {
    std::string identifier;
    std::vector<Facility> facilities;
    std::function<Status(const ApplicationHandle&)> ready_hook;
    std::function<void(const ApplicationHandle&, RunEvent)> on_run_event;
    std::function<AssetAnswer(std::string_view request_path, std::string_view page_origin)>
        serve_asset;
    std::function<BridgeReply(const BridgeRequest&)> handle_command;
    std::vector<std::string> page_scripts;  // injected into every window's top frame
    WindowIcon default_icon;
};

// The scheme and host of the private asset origin ("halvane", "localhost").
struct AssetOrigin {
    std::string scheme;
    std::string host;
};

}  // namespace halvane::platform
