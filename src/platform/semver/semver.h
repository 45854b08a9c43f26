#pragma once

// Semantic Versioning 2.0.0.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace halvane::platform {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers, in order
    std::vector<std::string> build;  // build-metadata identifiers, in order

    // major.minor.patch, then "-" pre-release and "+" build, each only when present.
    std::string to_string() const;

    // The full order: precedence, then build metadata as the last key.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

// Strict parse: no whitespace trimming, no leading "v", no leading zeros in numeric parts
// or numeric pre-release identifiers, no empty identifiers. Error texts are short and name
// the offending character and the part being read.
Result<SemVer> parse_semver(std::string_view text);

// SemVer 2.0.0 precedence only (build metadata ignored).
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// Build metadata compared identifier by identifier: none before some, numeric identifiers
// by value and before alphanumeric ones, alphanumeric ones in byte order, a shorter list
// first when it is a prefix of the other.
std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b);

}  // namespace halvane::platform
