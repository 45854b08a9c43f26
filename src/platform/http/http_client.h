#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

namespace halvane::platform {

struct HttpRequest {
    std::string url;                                           // absolute https (or http) URL
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given
    std::string user_agent;                                    // e.g. "halvane-updater/1.1.5"
    std::optional<std::chrono::milliseconds> timeout;          // none: no time limit
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in order
    std::string body;
};

enum class HttpErrorKind {
    builder,   // the client could not be set up (bad URL, bad header, curl refused an option)
    send,      // no response head arrived
    redirect,  // a redirect could not be followed
    body,      // the body broke off after the head arrived
};

struct HttpError {
    HttpErrorKind kind;
    std::string message;  // the full display text
};

// One GET with a client of its own: follows up to 10 redirects, verifies certificates and host
// names against the system's CA store (SSL_CERT_FILE / SSL_CERT_DIR select another one), and
// reads the whole body. Never blocks a thread while it waits on the network; the work runs on a
// strand of the awaiting coroutine's executor.
asio::awaitable<std::expected<HttpResponse, HttpError>> http_get(HttpRequest request);

}  // namespace halvane::platform
