#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/datetime/datetime.h"

namespace halvane::update {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How the Windows installer runs ("basicUi", "quiet", "passive").
enum class InstallMode { basic_ui, quiet, passive };

// The part of the updater settings that the installation reads.
struct InstallerSettings {
    std::string pubkey;  // Base64 text of the minisign public-key file
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;
};

// Options of every HTTP client the update flow builds.
struct RequestOptions {
    std::optional<std::chrono::milliseconds> timeout;  // none: no limit
    std::optional<std::string> proxy;                  // proxy address
    bool no_proxy = false;                             // every proxy off
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
};

// The offer of a check that found a newer release.
struct AvailableUpdate {
    std::string version;          // canonical semantic-version text of the release
    std::string current_version;  // canonical text of the running version
    std::string target;           // "windows" / "linux"
    std::string download_url;     // serialised absolute URL of the installer
    std::string signature;        // Base64 text of the minisign signature file
    std::optional<std::string> notes;
    std::optional<platform::DateTime> pub_date;
    nlohmann::json raw_json;  // the release document as received

    std::string product_name;
    HeaderList headers;  // extra request headers
    RequestOptions request_options;
    InstallerSettings settings;
    std::vector<std::string> arguments;  // the process's arguments, program path first
    std::filesystem::path executable_path;
    std::filesystem::path extract_path;  // the executable's folder
    std::function<void()> before_exit_hook;
};

}  // namespace halvane::update
