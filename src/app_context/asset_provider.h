#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app_context/asset_table.h"

namespace halvane::app_context {

// Owner of the asset table inside the context. Copies share one immutable table, so the
// provider can be read from any thread without a lock.
class AssetProvider {
  public:
    explicit AssetProvider(AssetTable table);

    // The platform's set-up hook; the embedded assets need none.
    void setup() const {}

    // The decoded bytes of the entry with exactly this key, in a new buffer on every call;
    // none for an absent key or a stream that does not decode.
    std::optional<std::vector<uint8_t>> get(std::string_view key) const;

    // Every entry in table order, with its stored (compressed) bytes.
    std::span<const AssetEntry> iterate() const;

    // The table's global hashes followed by those of the page `key`.
    std::vector<CspHash> content_hashes(std::string_view key) const;

  private:
    std::shared_ptr<const AssetTable> table_;
};

// Decodes one complete Brotli stream through 4,096-byte input and output windows. None when
// the stream is malformed, ends early, or has bytes after its end.
std::optional<std::vector<uint8_t>> decode_brotli(std::span<const uint8_t> stored);

}  // namespace halvane::app_context
