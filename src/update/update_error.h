#pragma once

#include <expected>
#include <string>
#include <utility>

namespace halvane::update {

// The one failure type of the update flow; `message` is the display text.
struct UpdateError {
    std::string message;
};

inline std::unexpected<UpdateError> update_failure(std::string message) {
    return std::unexpected<UpdateError>(UpdateError{std::move(message)});
}

}  // namespace halvane::update
