/*
 * Downloads an offer's installer with one GET and reports progress once. download_payload builds
 * the request from the offer's URL, headers, timeout and the updater's User-Agent, adding Accept:
 * application/octet-stream when no Accept is present. A transport error fails with the client's
 * text, a status outside 200-299 with the code and its phrase from http_reason_phrase. The first
 * Content-Length header, read by parse_content_length, gives the expected total handed to the
 * progress callbacks with the body size.
 */
#include "update/download_payload.h"

#include <utility>

#include "update/update_client.h"

namespace halvane::update {
namespace {

// Lowercases only ASCII A-Z, so the result does not depend on the C locale and non-ASCII bytes
// must match exactly.
bool same_header_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view http_reason_phrase(int status) {
    static constexpr std::pair<int, std::string_view> kPhrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    // Linear scan; a code not listed, such as 299 or a negative value, falls through to the
    // placeholder text.
    for (const auto& [code, phrase] : kPhrases) {
        if (code == status) {
            return phrase;
        }
    }
    return "<unknown status code>";
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    for (char c : value) {
        unsigned char byte = static_cast<unsigned char>(c);
        // One byte outside visible ASCII, other than a tab, rejects the whole value before any
        // digit is read.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
            return std::nullopt;
        }
    }
    // A single leading '+' is dropped; "+" alone then is empty and rejected, and "++5" fails on
    // the second '+'.
    if (value.starts_with('+')) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    for (char c : value) {
        // Tabs and blanks pass the first check but fail here, so " 42" and "4 2" give none.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, so the total never wraps: "18446744073709551615" (UINT64_MAX)
        // parses, "18446744073709551616" gives none because 1844674407370955161 exceeds
        // (UINT64_MAX-6)/10 = 1844674407370955160.
        if (total > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        total = total * 10 + digit;
    }
    return total;
}

asio::awaitable<std::expected<std::string, UpdateError>> download_payload(
    const AvailableUpdate& update, HttpTransport transport, DownloadProgress progress) {
    platform::HttpRequest request;
    request.url = update.download_url;
    request.headers = update.headers;
    bool has_accept = false;
    for (const auto& [name, value] : request.headers) {
        // Every header is scanned; an Accept in any case stops the default from being added.
        has_accept = has_accept || same_header_name(name, "accept");
    }
    if (!has_accept) {
        request.headers.emplace_back("Accept", "application/octet-stream");
    }
    request.user_agent = std::string(kUpdaterUserAgent);  // the same as the check's
    request.timeout = update.request_options.timeout;

    auto response = co_await transport(std::move(request));
    if (!response) {
        co_return update_failure(std::move(response.error().message));
    }
    // e.g. a 404 fails with "`Download request failed with status: 404 Not Found`", backquotes
    // included.
    if (response->status < 200 || response->status > 299) {
        co_return update_failure(
            "`Download request failed with status: " + std::to_string(response->status) + " " +
            std::string(http_reason_phrase(response->status)) + "`");
    }

    std::optional<std::uint64_t> total;
    // Only the first Content-Length header counts; if it does not parse, total stays empty instead
    // of a later header being tried.
    for (const auto& [name, value] : response->headers) {
        if (same_header_name(name, "content-length")) {
            total = parse_content_length(value);
            break;
        }
    }
    // The client hands over the body whole: one chunk.
    if (!response->body.empty()) {
        // An empty body skips on_chunk entirely, while on_finish still runs once.
        progress.on_chunk(response->body.size(), total);
    }
    progress.on_finish();
    co_return std::move(response->body);
}

}  // namespace halvane::update
