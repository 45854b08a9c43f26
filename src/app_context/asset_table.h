#pragma once

// The embedded web files as the build lays them out: constant data in the program image.

#include <cstdint>
#include <span>
#include <string_view>

namespace halvane::app_context {

// One embedded file: its key ("/" followed by its path below the frontend folder) and one
// complete Brotli stream of its bytes.
struct AssetEntry {
    std::string_view key;
    std::span<const uint8_t> stored;
};

// A content-security hash in the form a policy lists it ("'sha256-...'").
using CspHash = std::string_view;

struct PageHashes {
    std::string_view key;
    std::span<const CspHash> hashes;
};

// Views only: nothing here is owned, freed or changed. `entries` and `page_hashes` are sorted
// by the bytes of their keys, each key once, so that a lookup is a binary search.
struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const CspHash> global_hashes;
    std::span<const PageHashes> page_hashes;
};

}  // namespace halvane::app_context
