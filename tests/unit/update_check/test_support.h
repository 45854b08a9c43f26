#pragma once

// Helpers shared by the update-check tests: a scripted HTTP transport and a way to run a
// coroutine to its end on the test's own thread.

#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "platform/http/http_client.h"
#include "update/check_for_update.h"

namespace halvane::update::test {

using HttpOutcome = std::expected<platform::HttpResponse, platform::HttpError>;

inline HttpOutcome status_only(int status, std::string body = {}) {
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

inline HttpOutcome json_body(std::string body) {
    return status_only(200, std::move(body));
}

inline HttpOutcome http_failure(platform::HttpErrorKind kind, std::string message) {
    return std::unexpected(platform::HttpError{kind, std::move(message)});
}

inline HttpOutcome send_failure(const std::string& url) {
    return http_failure(platform::HttpErrorKind::send,
                        "error sending request for url (" + url + ")");
}

// Answers the requests in order with the scripted outcomes and records each request.
// A request beyond the script is answered with a send failure and counted as unexpected.
class ScriptedTransport {
  public:
    explicit ScriptedTransport(std::vector<HttpOutcome> script) : script_(std::move(script)) {}

    HttpTransport transport() {
        return [this](platform::HttpRequest request) -> asio::awaitable<HttpOutcome> {
            co_return answer(std::move(request));
        };
    }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    size_t calls() const {
        std::lock_guard guard(lock_);
        return requests_.size();
    }
    bool overrun() const {
        std::lock_guard guard(lock_);
        return requests_.size() > script_.size();
    }

  private:
    HttpOutcome answer(platform::HttpRequest request) {
        std::lock_guard guard(lock_);
        size_t index = requests_.size();
        requests_.push_back(request);
        if (index < script_.size()) {
            return script_[index];
        }
        return send_failure(request.url);
    }

    mutable std::mutex lock_;
    std::vector<HttpOutcome> script_;
    std::vector<platform::HttpRequest> requests_;
};

// Runs `task` on an io_context of its own until it has finished.
template <typename T>
T run_to_end(asio::awaitable<T> task) {
    asio::io_context context;
    std::optional<T> out;
    std::exception_ptr failure;
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr e, T value) {
        failure = e;
        if (!e) {
            out.emplace(std::move(value));
        }
    });
    context.run();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*out);
}

inline void run_to_end(asio::awaitable<void> task) {
    asio::io_context context;
    std::exception_ptr failure;
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr e) { failure = e; });
    context.run();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

inline std::string read_test_data(const std::string& name) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/tests/data/update_check/" + name,
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace halvane::update::test
