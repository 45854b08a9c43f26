/*
 * Checks and repairs UTF-8 byte strings through one shared step. valid_sequence_length measures
 * the well-formed sequence at a position or, for an ill-formed one, how many bytes belong to its
 * maximal subpart. is_valid_utf8 stops at the first ill-formed sequence, while utf8_lossy copies
 * each well-formed sequence and appends kReplacement once for each maximal subpart it skips.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace halvane::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or 0 with `maximal` set to the
// length of the maximal subpart of an ill-formed sequence (at least 1).
size_t valid_sequence_length(std::string_view s, size_t i, size_t& maximal) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i);
    maximal = 1;
    if (b0 < 0x80) {
        return 1;
    }
    size_t need;
    // Only the second byte gets a narrowed range. E0 and F0 raise the low bound to refuse overlong
    // forms, ED lowers the high bound to refuse surrogates, and F4 caps the range at the highest
    // code point.
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // Bytes 80–BF, C0, C1 and F5–FF cannot start a sequence, so maximal stays 1.
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            // A truncated sequence counts as one subpart. For example, E2 82 at the end of input
            // gives maximal 2, so both bytes share one replacement.
            maximal = k;
            return 0;
        }
        const uint8_t b = byte(i + k);
        const uint8_t low = (k == 1) ? lo : 0x80;
        const uint8_t high = (k == 1) ? hi : 0xBF;
        if (b < low || b > high) {
            maximal = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t maximal;
        size_t n = valid_sequence_length(bytes, i, maximal);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t maximal;
        size_t n = valid_sequence_length(bytes, i, maximal);
        if (n == 0) {
            out += kReplacement;
            // maximal is never below 1, so the loop always advances.
            i += maximal;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace halvane::platform
