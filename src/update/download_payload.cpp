#include "update/download_payload.h"

#include <utility>

namespace halvane::update {
namespace {

// The same User-Agent as the update check's.
constexpr std::string_view kUserAgent = "halvane-updater/1.1.5";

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
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    for (char c : value) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
            return std::nullopt;
        }
    }
    if (value.starts_with('+')) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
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
        has_accept = has_accept || same_header_name(name, "accept");
    }
    if (!has_accept) {
        request.headers.emplace_back("Accept", "application/octet-stream");
    }
    request.user_agent = std::string(kUserAgent);
    request.timeout = update.request_options.timeout;

    auto response = co_await transport(std::move(request));
    if (!response) {
        co_return update_failure(std::move(response.error().message));
    }
    if (response->status < 200 || response->status > 299) {
        co_return update_failure("`Download request failed with status: " +
                                 std::to_string(response->status) + " " +
                                 std::string(http_reason_phrase(response->status)) + "`");
    }

    std::optional<std::uint64_t> total;
    for (const auto& [name, value] : response->headers) {
        if (same_header_name(name, "content-length")) {
            total = parse_content_length(value);
            break;
        }
    }
    // The client hands over the body whole: one chunk.
    if (!response->body.empty()) {
        progress.on_chunk(response->body.size(), total);
    }
    progress.on_finish();
    co_return std::move(response->body);
}

}  // namespace halvane::update
