#pragma once

// The update settings chosen when the program is built (HALVANE_UPDATE_ENDPOINT,
// HALVANE_UPDATE_PUBKEY). Each executable links its own definitions, so a test
// build can talk to a loopback service with its own key.

#include <string_view>

namespace halvane::app_context::build_settings {

extern const std::string_view kUpdateEndpoint;
extern const std::string_view kUpdatePubkey;
inline constexpr std::string_view kProjectVersion = "1.1.5";

}  // namespace halvane::app_context::build_settings
