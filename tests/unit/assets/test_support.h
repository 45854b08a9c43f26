/*
 * Helpers shared by the asset tests: reading files from the source tree, turning text into bytes,
 * Brotli-compressing content, and FixtureTable, which builds an AssetTable whose entries stay
 * sorted by key.
 */
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/asset_table.h"

namespace halvane::test {

// HALVANE_SOURCE_DIR must be defined at build time. An unreadable path throws rather than giving
// empty bytes, so a missing file fails the test loudly.
inline std::vector<uint8_t> read_source_file(std::string_view relative) {
    std::string path = std::string(HALVANE_SOURCE_DIR) + "/" + std::string(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<uint8_t> brotli_compress(std::span<const uint8_t> data) {
    // The buffer starts at the encoder's worst-case size plus slack; size goes in as the capacity
    // and comes back as the count written, which the resize keeps.
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    size_t size = out.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               data.data(), &size, out.data())) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// An asset table over storage of its own; entries are kept in key order as they are added.
class FixtureTable {
  public:
    // Stores `content` compressed.
    FixtureTable& add(std::string_view key, std::span<const uint8_t> content) {
        return add_stored(key, brotli_compress(content));
    }
    FixtureTable& add(std::string_view key, std::string_view content) {
        return add(key, bytes_of(content));
    }
    // Stores `stored` as it is (to model a damaged stream).
    FixtureTable& add_stored(std::string_view key, std::vector<uint8_t> stored) {
        // Growing a deque at the end never moves its existing elements, so whatever earlier
        // entries refer to in keys_ and streams_ stays in place as more are added.
        keys_.emplace_back(key);
        streams_.push_back(std::move(stored));
        app_context::AssetEntry entry{keys_.back(), streams_.back()};
        // upper_bound by key keeps entries_ sorted, and a repeated key lands after those already
        // there.
        auto at = std::ranges::upper_bound(entries_, entry.key, {}, &app_context::AssetEntry::key);
        entries_.insert(at, entry);
        return *this;
    }

    // The table carries no global or per-page hashes.
    app_context::AssetTable table() const { return {entries_, {}, {}}; }

  private:
    std::deque<std::string> keys_;
    std::deque<std::vector<uint8_t>> streams_;
    std::vector<app_context::AssetEntry> entries_;
};

}  // namespace halvane::test
