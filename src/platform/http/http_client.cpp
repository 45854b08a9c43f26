/*
 * Carries out http_get with libcurl: checks the URL and headers, sets up an easy handle, runs it
 * through http_detail::perform, and turns curl's result and the gathered data into an HttpResponse
 * or HttpError. With redirects followed, curl passes every head to on_header, interim, redirect
 * and final alike; take_header_line starts over at each status line, so only the last head
 * remains, and counts complete non-interim heads. classify uses that count and curl's redirect
 * count to tell a request that got no answer from a body that broke off. An exception thrown in a
 * callback cannot pass through curl, so it is stored and rethrown once perform returns.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "platform/http/curl_asio.h"

namespace halvane::platform {

namespace {

// An eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 10;

// What the callbacks gather while the transfer runs.
struct Received {
    std::vector<std::pair<std::string, std::string>> headers;  // of the latest head
    std::string location;                                      // its Location, if any
    std::string body;
    int final_heads = 0;  // complete response heads seen, interim (1xx) ones not counted
    // True between a status line and the blank line that ends its head.
    bool in_head = false;
    // Set when the current head's status starts with 1.
    bool interim = false;
    std::exception_ptr failure;  // thrown inside a callback, rethrown once curl has returned
};

// Folds only ASCII letters, with no locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Each call gets one line with its line ending. "HTTP/1.1 100 Continue" has its first space at 8
// and '1' at 9, so it is interim; "HTTP/2 301" is not.
void take_header_line(Received& got, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new head: an interim answer, a redirect that is followed, or the final response.
        got.headers.clear();
        got.location.clear();
        got.in_head = true;
        const size_t space = line.find(' ');
        got.interim =
            space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '1';
        return;
    }
    if (!got.in_head) {
        return;  // trailers after a chunked body
    }
    if (line.empty()) {
        got.in_head = false;
        if (!got.interim) {
            ++got.final_heads;
        }
        return;
    }
    // A continuation line is joined to the previous value with one space.
    if ((line.front() == ' ' || line.front() == '\t') && !got.headers.empty()) {
        auto& value = got.headers.back().second;  // obsolete line folding
        value += ' ';
        value += trim(line);
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    std::string name(line.substr(0, colon));
    std::string value(trim(line.substr(colon + 1)));
    // Cleared with each new head, so after the final head it holds only that head's Location.
    if (equals_ignoring_case(name, "location")) {
        got.location = value;
    }
    got.headers.emplace_back(std::move(name), std::move(value));
}

// Returning 0 instead of the given count makes curl abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* userp) {
    auto* got = static_cast<Received*>(userp);
    try {
        take_header_line(*got, std::string_view(data, size * count));
    } catch (...) {
        got->failure = std::current_exception();
        return 0;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* userp) {
    auto* got = static_cast<Received*>(userp);
    try {
        got->body.append(data, size * count);
    } catch (...) {
        got->failure = std::current_exception();
        return 0;
    }
    return size * count;
}

// Control characters (NUL, CR, LF among them) would cut or split a header line.
bool has_control(std::string_view text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// RFC 9110 token characters.
bool is_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (unsigned char c : text) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(char(c)) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Only absolute http and https URLs that curl itself can parse.
bool acceptable_url(const std::string& url) {
    // c_str would end at the NUL, so curl would check a shorter URL than the one requested.
    if (url.find('\0') != std::string::npos) {
        return false;
    }
    // The unique_ptr frees the handle on every return.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return false;
    }
    const std::string_view text(scheme);
    const bool http = text == "http" || text == "https";
    curl_free(scheme);
    return http;
}

HttpError builder_error() {
    return {HttpErrorKind::builder, "builder error"};
}

HttpError send_error(std::string_view url) {
    return {HttpErrorKind::send, "error sending request for url (" + std::string(url) + ")"};
}

HttpError redirect_error(std::string_view url) {
    return {HttpErrorKind::redirect, "error following redirect for url (" + std::string(url) + ")"};
}

HttpError body_error() {
    return {HttpErrorKind::body, "error decoding response body"};
}

// Copies the text, since curl's pointer belongs to the handle.
std::string info_text(CURL* easy, CURLINFO info) {
    char* text = nullptr;
    if (curl_easy_getinfo(easy, info, &text) != CURLE_OK || text == nullptr) {
        return {};
    }
    return text;
}

HttpError classify(CURLcode code, CURL* easy, const Received& got, const std::string& url) {
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    // The URL in use when the transfer stopped: the original one, or the effective one after a
    // redirect.
    std::string current = redirects > 0 ? info_text(easy, CURLINFO_EFFECTIVE_URL) : url;
    if (current.empty()) {
        current = url;
    }
    switch (code) {
        case CURLE_FAILED_INIT:
            return builder_error();
        case CURLE_TOO_MANY_REDIRECTS: {
            const std::string next = info_text(easy, CURLINFO_REDIRECT_URL);
            return redirect_error(next.empty() ? current : next);
        }
        case CURLE_URL_MALFORMAT:
            // Only a Location can be malformed once an answer has come.
            if (got.final_heads == 0) {
                return builder_error();
            }
            return redirect_error(got.location.empty() ? current : got.location);
        // Once an answer has come, this is a redirect to a scheme outside the allowed http and
        // https.
        case CURLE_UNSUPPORTED_PROTOCOL:
            if (got.final_heads == 0) {
                return builder_error();
            }
            return redirect_error(current);
        default:
            break;
    }
    // Every followed redirect accounts for one head; one more is the final response's.
    if (got.final_heads > redirects) {
        return body_error();
    }
    return send_error(current);
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// Every setup failure, before any network traffic, becomes a builder error.
asio::awaitable<std::expected<HttpResponse, HttpError>> http_get(HttpRequest request) {
    if (!http_detail::curl_ready() || !acceptable_url(request.url) ||
        has_control(request.user_agent)) {
        co_return std::unexpected(builder_error());
    }
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name) || has_control(value)) {
            co_return std::unexpected(builder_error());
        }
        // "Name:" alone would make curl drop the header; "Name;" sends it empty.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (grown == nullptr) {
            co_return std::unexpected(builder_error());
        }
        // curl_slist_append returns the same head once the list is non-empty, so the old owner is
        // released first; reset would otherwise free the list it is taking.
        header_list.release();
        header_list.reset(grown);
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        co_return std::unexpected(builder_error());
    }
    // curl holds got's address, so it must live until perform returns, as it does here.
    Received got;
    CURL* h = easy.get();
    // SUPPRESS_CONNECT_HEADERS keeps a proxy's CONNECT answer out of on_header, where it would
    // count as a final head; NOSIGNAL keeps curl from using signals on a worker thread.
    bool ok = curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HEADERDATA, &got) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEDATA, &got) == CURLE_OK;
    // An empty user agent sets no option at all.
    if (ok && !request.user_agent.empty()) {
        ok = curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str()) == CURLE_OK;
    }
    if (ok && header_list) {
        ok = curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get()) == CURLE_OK;
    }
    if (ok && request.timeout) {
        // 0 would mean "no limit" to curl.
        const long ms = std::max<long>(1, static_cast<long>(request.timeout->count()));
        ok = curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms) == CURLE_OK;
    }
    // This libcurl has its CA bundle compiled in, so OpenSSL's own variables would be ignored:
    // honour them here, each replacing its part of the store as OpenSSL does.
    if (const char* file = std::getenv("SSL_CERT_FILE"); ok && file != nullptr && *file != '\0') {
        ok = curl_easy_setopt(h, CURLOPT_CAINFO, file) == CURLE_OK;
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); ok && dir != nullptr && *dir != '\0') {
        ok = curl_easy_setopt(h, CURLOPT_CAPATH, dir) == CURLE_OK;
    }
    if (!ok) {
        co_return std::unexpected(builder_error());
    }

    const CURLcode code = co_await http_detail::perform(h);
    // A failing callback also makes curl return an error; rethrowing first keeps that error from
    // being classified.
    if (got.failure) {
        std::rethrow_exception(got.failure);
    }
    if (code != CURLE_OK) {
        co_return std::unexpected(classify(code, h, got, request.url));
    }
    long status = 0;
    // The status of the last response, the one whose head got.headers holds.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = static_cast<int>(status);
    response.headers = std::move(got.headers);
    response.body = std::move(got.body);
    co_return response;
}

}  // namespace halvane::platform
