#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/app.h"
#include "update/available_update.h"
#include "update/update_error.h"

namespace halvane::update {

// Checks `payload` against the minisign signature file text (Base64) with the minisign
// public-key file text (Base64); see platform::verify_minisign_signature for the texts.
std::expected<void, UpdateError> verify_payload_signature(std::string_view payload,
                                                          std::string_view signature_text,
                                                          std::string_view pubkey_text);

// The steps of an installation, in the order they run.
struct InstallSteps {
    std::function<void()> stop_server;
    std::function<asio::awaitable<std::expected<std::string, UpdateError>>(const AvailableUpdate&)>
        download;
    std::function<std::expected<void, UpdateError>(const AvailableUpdate&,
                                                   std::string_view payload)>
        verify;
    std::function<std::expected<void, UpdateError>(const AvailableUpdate&,
                                                   std::string_view payload)>
        hand_over;
};

// Runs the steps: stop the server, download, verify, hand over. The first failure writes
// "[updater] install failed: <text>\n" to standard error and ends the task.
asio::awaitable<void> install_update(AvailableUpdate update, InstallSteps steps);

// The installation task: stops the server (halvane::stop_server), downloads the payload,
// checks it against the offer's signature and the updater's public key, and hands it over to
// the installer, which ends the process. Comes back only after a failure.
asio::awaitable<void> install_update(platform::ApplicationHandle app, AvailableUpdate update);

}  // namespace halvane::update
