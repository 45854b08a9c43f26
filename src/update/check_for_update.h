#pragma once

// One check against the update service.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/http/http_client.h"
#include "platform/semver/semver.h"
#include "update/available_update.h"
#include "update/release_document.h"
#include "update/update_client.h"
#include "update/update_error.h"

namespace halvane::update {

// Sends one GET; http_get in production, a script in tests.
using HttpTransport =
    std::function<asio::awaitable<std::expected<platform::HttpResponse, platform::HttpError>>(
        platform::HttpRequest)>;

// No value: no newer release.
using CheckResult = std::expected<std::optional<AvailableUpdate>, UpdateError>;

// Asks each endpoint in turn (an empty transport means http_get) and returns no update, the
// offer of a newer release, or the failure.
asio::awaitable<CheckResult> check_for_update(UpdateClient client, HttpTransport transport = {});

// The request headers: the extra headers, plus Accept: application/json when none of them
// is an Accept header (names compared ignoring case).
HeaderList check_request_headers(const HeaderList& extra);

// The version as it goes into a URL: bytes 0x00-0x1F, 0x7F, '+' and 0x80 and above as %XX.
std::string encode_version_for_url(std::string_view version);

// The request URL of one endpoint: the template as the URL parser serialises it, with its
// placeholders (percent-encoded first, then plain) filled in, parsed again.
std::expected<std::string, UpdateError> build_request_url(std::string_view endpoint,
                                                          const platform::SemVer& current,
                                                          std::string_view target,
                                                          std::string_view arch,
                                                          std::string_view bundle_name);

// The keys looked up in "platforms", in order: target-arch-bundle (only for a recognised
// bundle kind), then target-arch.
std::vector<std::string> platform_candidate_keys(std::string_view target, std::string_view arch,
                                                 std::optional<BundleType> bundle);

// ["k1", "k2"]
std::string format_candidate_list(const std::vector<std::string>& keys);

// The installer of this platform: the first candidate of "platforms", or the top-level url
// and signature when the document has no "platforms".
std::expected<PlatformEntry, UpdateError> select_installer(const ReleaseDocument& release,
                                                           const BuildIdentity& build);

}  // namespace halvane::update
