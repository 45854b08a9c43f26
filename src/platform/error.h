#pragma once

#include <expected>
#include <string>
#include <utility>

namespace halvane::platform {

// A failure carried as a value; `message` is the text shown to whoever reads it.
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
};

template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace halvane::platform
