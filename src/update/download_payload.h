#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/http/http_client.h"
#include "update/available_update.h"
#include "update/update_error.h"

namespace halvane::update {

// Sends one GET and gives the whole response, as platform::http_get does.
using HttpTransport =
    std::function<asio::awaitable<std::expected<platform::HttpResponse, platform::HttpError>>(
        platform::HttpRequest)>;

// Progress of a download: `on_chunk` per chunk with its size and the expected total (from
// Content-Length), `on_finish` once the body is complete. Nothing in the program shows it.
struct DownloadProgress {
    std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk =
        [](std::size_t, std::optional<std::uint64_t>) {};
    std::function<void()> on_finish = [] {};
};

// The standard reason phrase of an HTTP status, "<unknown status code>" for a code without one.
std::string_view http_reason_phrase(int status);

// A Content-Length value: visible ASCII and tabs only, an optional "+", then decimal digits.
// Anything else (or a value too large) gives none.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Downloads the offer's installer: GET of its URL with its extra headers (plus Accept
// "application/octet-stream" unless they hold an Accept), the updater's User-Agent and its
// time limit. A status outside 200-299 fails with
// "`Download request failed with status: <code> <reason>`"; the HTTP client's own failures
// keep its texts.
asio::awaitable<std::expected<std::string, UpdateError>> download_payload(
    const AvailableUpdate& update, HttpTransport transport = platform::http_get,
    DownloadProgress progress = {});

}  // namespace halvane::update
