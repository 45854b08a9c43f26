#pragma once

// Reading the messages the bridge script posts, and writing its answers.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvane::platform {

struct BridgeMessage {
    std::string cmd;
    nlohmann::json args;  // always an object; {} when the page sent none (or null)
};

struct BridgeMessageError {
    enum class Kind {
        malformed,  // answer the page with `text`
        wrong_key,  // drop: no answer; log `text`
    };
    Kind kind;
    std::string text;
};

// `text` is the JSON text the bridge posted; `key` the one built into this process's bridge.
std::expected<BridgeMessage, BridgeMessageError> parse_bridge_message(std::string_view text,
                                                                      std::string_view key);

// The JSON text of a result, as the bridge expects the success reply; never fails (broken UTF-8
// in strings becomes U+FFFD).
std::string encode_bridge_reply(const nlohmann::json& value);

}  // namespace halvane::platform
