/*
 * Installs an offered update in a fixed order: stop the server child, download the payload, check
 * its minisign signature, hand it to the installer. The steps are std::function members of
 * InstallSteps, so the generic install_update holds the order and failure handling for the
 * production wiring and for substituted steps alike. Each failure is written to standard error and
 * ends the task without returning an error.
 */
#include "update/install_update.h"

#include <utility>

#include "platform/eprint.h"
#include "platform/minisign/minisign.h"
#include "update/download_payload.h"
#include "update/installer_handover.h"

namespace halvane {
// The shell's stop of the server child (takes it out of ServerProcess and kills it).
void stop_server(const platform::ApplicationHandle& app);
}  // namespace halvane

namespace halvane::update {

std::expected<void, UpdateError> verify_payload_signature(std::string_view payload,
                                                          std::string_view signature_text,
                                                          std::string_view pubkey_text) {
    // The platform status becomes an UpdateError carrying its message; success gives an empty
    // expected.
    platform::Status verified =
        platform::verify_minisign_signature(payload, signature_text, pubkey_text);
    if (!verified) {
        return update_failure(std::move(verified.error().message));
    }
    return {};
}

asio::awaitable<void> install_update(AvailableUpdate update, InstallSteps steps) {
    const auto report = [](const UpdateError& error) {
        platform::eprint_line({"[updater] install failed: ", error.message, "\n"});
    };
    // The server is stopped before the download starts, and this function does not start it again
    // when a later step fails.
    steps.stop_server();
    auto payload = co_await steps.download(update);
    if (!payload) {
        report(payload.error());
        co_return;
    }
    // Verification of the downloaded bytes comes before hand-over, so a payload that fails it
    // never reaches hand_over here.
    auto verified = steps.verify(update, *payload);
    if (!verified) {
        report(verified.error());
        co_return;
    }
    auto handed_over = steps.hand_over(update, *payload);
    if (!handed_over) {
        report(handed_over.error());
    }
}

asio::awaitable<void> install_update(platform::ApplicationHandle app, AvailableUpdate update) {
    // The stop_server lambda captures app by reference; app is a parameter of this coroutine and
    // lives in its frame for as long as the awaited install runs.
    InstallSteps steps{
        .stop_server = [&app] { halvane::stop_server(app); },
        .download = [](const AvailableUpdate& offer) { return download_payload(offer); },
        .verify =
            [](const AvailableUpdate& offer, std::string_view payload) {
                return verify_payload_signature(payload, offer.signature, offer.settings.pubkey);
            },
        .hand_over =
            [](const AvailableUpdate& offer, std::string_view payload) {
                return hand_over_to_installer(offer, payload);
            },
    };
    co_await install_update(std::move(update), std::move(steps));
}

}  // namespace halvane::update
