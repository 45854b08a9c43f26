/*
 * Encodes bytes as standard-alphabet base64 with "=" padding, and decodes it strictly, refusing
 * any text that is not the canonical encoding of some bytes. Decoding makes two passes: a scan
 * that checks each symbol and finds where the padding starts, then a bit accumulator that turns
 * the symbols into bytes and finally checks the unused low bits.
 */
#include "platform/base64/base64.h"

#include <array>
#include <cstdint>

namespace halvane::platform {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kNoSymbol = 0xFF;

// Built at compile time: every byte maps to kNoSymbol except the 64 alphabet characters, which map
// to their index, so one lookup both validates and decodes.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNoSymbol);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

std::string symbol_text(std::string_view what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) +
           ".";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four output characters for each started group of three bytes; for example, 5 bytes give
    // (5+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each whole three-byte group is read as 24 bits and written as four 6-bit indices, highest
    // bits first.
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                              << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // A tail of 1 or 2 bytes is zero-filled to 24 bits and padded. For "Ma", n is 0x4D6100, which
    // gives "TWE=".
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    // Symbols first: everything up to the first "=" must be in the alphabet, and only "="
    // may follow it.
    std::size_t symbols = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (symbols == text.size()) {
            if (byte == '=') {
                symbols = i;
            } else if (kDecode[byte] == kNoSymbol) {
                return fail(symbol_text("Invalid symbol", byte, i));
            }
        } else if (byte != '=') {
            return fail(symbol_text("Invalid symbol", byte, i));
        }
    }
    // Each symbol carries 6 bits, so a length of 4k+1 leaves 6 bits, too few for a byte. Lengths
    // of 4k+2 and 4k+3 end in one or two bytes.
    if (symbols % 4 == 1) {
        return fail("Invalid input length: " + std::to_string(symbols));
    }
    std::size_t padding = text.size() - symbols;
    // The padding must bring the total to a multiple of four: 0 after 4k symbols, 2 after 4k+2, 1
    // after 4k+3. Any other count fails, including padding after a complete group.
    if (padding != (4 - symbols % 4) % 4) {
        return fail("Invalid padding");
    }

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    // Bits are shifted in six at a time, and a byte is emitted whenever eight are pending. Only
    // the pending low bits are ever read, so bits pushed out of the top of the 32-bit accumulator
    // do not matter.
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        accumulator = (accumulator << 6) | kDecode[static_cast<unsigned char>(text[i])];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    // Leftover bits (2 or 4) must be zero, or the text is not the canonical form of any bytes.
    if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) {
        std::size_t last = symbols - 1;
        return fail(
            symbol_text("Invalid last symbol", static_cast<unsigned char>(text[last]), last));
    }
    return out;
}

}  // namespace halvane::platform
