/*
 * Serves the embedded files of a view-only asset table. Lookups binary-search the sorted keys, and
 * get() decompresses the stored Brotli stream into a new buffer on each call. The constructor
 * wraps the table in a shared pointer, so copies of the provider share one table. decode_brotli
 * feeds the decoder fixed windows of input and accepts a stream only if it ends exactly at the
 * last stored byte.
 */
#include "app_context/asset_provider.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <new>

namespace halvane::app_context {

namespace {

constexpr size_t kWindowSize = 4096;

template <typename Item>
const Item* find_by_key(std::span<const Item> items, std::string_view key) {
    // The projection compares Item::key, so the items must be sorted by key. An equal key at the
    // lower bound is the one match; otherwise the result is null.
    auto it = std::ranges::lower_bound(items, key, {}, &Item::key);
    if (it == items.end() || it->key != key) {
        return nullptr;
    }
    return &*it;
}

template <typename Item>
bool keys_strictly_sorted(std::span<const Item> items) {
    // A pair whose first key is not less than the next marks an unsorted or repeated key. Empty
    // and one-item spans pass.
    return std::ranges::adjacent_find(
               items, [](const Item& a, const Item& b) { return !(a.key < b.key); }) == items.end();
}

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

AssetProvider::AssetProvider(AssetTable table) : table_(std::make_shared<const AssetTable>(table)) {
    // These checks run only when asserts are enabled. In other builds, an unsorted table can make
    // the binary search miss keys that are present.
    assert(keys_strictly_sorted(table_->entries));
    assert(keys_strictly_sorted(table_->page_hashes));
}

std::optional<std::vector<uint8_t>> AssetProvider::get(std::string_view key) const {
    // A moved-from provider holds a null table and answers as if it were empty.
    if (!table_) {
        return std::nullopt;
    }
    const AssetEntry* entry = find_by_key(table_->entries, key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return decode_brotli(entry->stored);
}

std::span<const AssetEntry> AssetProvider::iterate() const {
    if (!table_) {
        return {};
    }
    return table_->entries;
}

std::vector<CspHash> AssetProvider::content_hashes(std::string_view key) const {
    std::vector<CspHash> hashes;
    if (!table_) {
        return hashes;
    }
    hashes.assign(table_->global_hashes.begin(), table_->global_hashes.end());
    if (const PageHashes* page = find_by_key(table_->page_hashes, key)) {
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    }
    return hashes;
}

std::optional<std::vector<uint8_t>> decode_brotli(std::span<const uint8_t> stored) {
    if (stored.empty()) {
        return std::nullopt;  // not even the stream header
    }
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) {
        throw std::bad_alloc();
    }

    std::vector<uint8_t> out;
    // This is a first guess only; the vector grows past it as needed.
    out.reserve(stored.size());
    std::array<uint8_t, kWindowSize> window;

    size_t offset = 0;  // start of the current input window
    size_t available_in = std::min(kWindowSize, stored.size());
    const uint8_t* next_in = stored.data();
    for (;;) {
        size_t available_out = window.size();
        uint8_t* next_out = window.data();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.insert(out.end(), window.data(), next_out);

        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS: {
                // Bytes consumed are the window's start plus what the decoder took of this window.
                // For 5,000 stored bytes, the second window starts at 4,096 and holds 904. If 4
                // bytes are left unread, consumed is 4,996 rather than 5,000, and the stream is
                // rejected.
                size_t consumed =
                    offset + (std::min(kWindowSize, stored.size() - offset) - available_in);
                if (consumed != stored.size()) {
                    return std::nullopt;  // trailing bytes: not one complete stream
                }
                return out;
            }
            // The output window filled up, so the loop runs again with an empty window and the
            // same input.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The whole current window counts as consumed. With exactly 4,096 stored bytes,
                // the offset reaches 4,096 at once and the stream is reported as ending early.
                offset += std::min(kWindowSize, stored.size() - offset);
                if (offset >= stored.size()) {
                    return std::nullopt;  // the stream ends early
                }
                available_in = std::min(kWindowSize, stored.size() - offset);
                next_in = stored.data() + offset;
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace halvane::app_context
