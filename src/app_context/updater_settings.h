#pragma once

// The updater's section of the settings ("updater"), read into typed values.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_settings.h"
#include "platform/error.h"

namespace halvane::app_context {

// How the installer runs (the key "installMode" of "windows").
enum class InstallMode { basicUi, quiet, passive };

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // request templates, placeholders unfilled
    std::string pubkey;                  // Base64 text of a minisign public-key file
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
};

inline constexpr std::string_view kUpdaterSection = "updater";

// Reads the section's JSON object (lower-camel-case keys; unknown keys are ignored). Fails
// when a known key holds a value of the wrong kind, or "pubkey" is missing.
platform::Result<UpdaterSettings> read_updater_settings(const nlohmann::json& section);

// The same for the section "updater" of `settings`; fails when there is none.
platform::Result<UpdaterSettings> read_updater_settings(const AppSettings& settings);

// The check made when the application is built: every endpoint an absolute URL, and "https"
// unless insecure transport is allowed.
platform::Status validate_updater_settings(const UpdaterSettings& settings);

}  // namespace halvane::app_context
