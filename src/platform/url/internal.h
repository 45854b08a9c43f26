/*
 * Percent-encoding data, ASCII character tests and the Host record shared by the URL parser's
 * code. make_encode_table builds a 256-entry table at compile time whose bits are the EncodeSet
 * flags. The append_encoded overloads test one set's bit per byte and append either the byte or
 * "%XX". parse_host returns a Host whose kind and text are then copied into a Url.
 */
#pragma once

// Helpers shared by the parser's translation units; not part of the public API.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/url/url.h"

namespace halvane::platform::url_detail {

// Percent-encode sets, one bit each; a byte is encoded when its bit is set.
enum EncodeSet : uint8_t {
    kC0Control = 1,
    kFragment = 2,
    kQuery = 4,
    kSpecialQuery = 8,
    kPath = 16,
    kUserinfo = 32,
    kComponent = 64,
};

// Bytes below 0x20 and from 0x7f up get every bit; each add call then ORs bits onto the listed
// characters, so a character named in several lists collects all their bits.
consteval std::array<uint8_t, 256> make_encode_table() {
    std::array<uint8_t, 256> t{};
    auto add = [&t](std::string_view chars, uint8_t sets) {
        for (char ch : chars)
            t[static_cast<unsigned char>(ch)] |= sets;
    };
    constexpr uint8_t all =
        kC0Control | kFragment | kQuery | kSpecialQuery | kPath | kUserinfo | kComponent;
    for (int b = 0; b < 0x20; ++b)
        t[b] = all;
    for (int b = 0x7f; b < 0x100; ++b)
        t[b] = all;
    add(" \"<>", all & ~kC0Control);
    add("`", kFragment | kPath | kUserinfo | kComponent);
    add("#", kQuery | kSpecialQuery | kPath | kUserinfo | kComponent);
    add("'", kSpecialQuery);
    add("?^{}", kPath | kUserinfo | kComponent);
    add("/:;=@[\\]|", kUserinfo | kComponent);
    add("$%&+,", kComponent);
    return t;
}

inline constexpr std::array<uint8_t, 256> kEncodeTable = make_encode_table();

inline void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
    if (kEncodeTable[b] & set) {
        static constexpr char hex[] = "0123456789ABCDEF";
        out += '%';
        // Upper-case hex: b >> 4 picks the high nibble and b & 15 the low one, so byte 0xE9
        // becomes "%E9".
        out += hex[b >> 4];
        out += hex[b & 15];
    } else {
        out += static_cast<char>(b);
    }
}

// Appends `in` percent-encoded, copying runs of bytes that need no encoding at once.
inline void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
    // run marks the first byte not yet copied. Each byte that needs encoding first flushes in[run,
    // i) and then moves run past itself. Example: "a b" with kPath copies "a", appends "%20", and
    // the final append copies "b".
    size_t run = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (kEncodeTable[b] & set) {
            out.append(in.data() + run, i - run);
            append_encoded(out, b, set);
            run = i + 1;
        }
    }
    out.append(in.data() + run, in.size() - run);
}

inline bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

struct Host {
    HostKind kind = HostKind::none;
    std::string text;
};

// The host parser; `not_special` selects the opaque-host parser.
Result<Host> parse_host(std::string_view input, bool not_special);

}  // namespace halvane::platform::url_detail
