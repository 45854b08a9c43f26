#include "config_keys.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/utf8.h"

namespace halvane {
namespace {

bool is_printable(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:         // Cc
        case U_FORMAT_CHAR:          // Cf
        case U_SURROGATE:            // Cs
        case U_PRIVATE_USE_CHAR:     // Co
        case U_UNASSIGNED:           // Cn
        case U_LINE_SEPARATOR:       // Zl
        case U_PARAGRAPH_SEPARATOR:  // Zp
            return false;
        case U_SPACE_SEPARATOR:  // Zs
            return c == U' ';
        default:
            return true;
    }
}

void append_escaped(std::string& out, UChar32 c) {
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    auto v = static_cast<uint32_t>(c);
    // Nibbles are collected low first and written back in reverse, in lowercase with no leading
    // zeros: U+200B gives "200b". The do-while always writes at least one digit, and eight slots
    // cover any 32-bit value.
    do {
        digits[n++] = kHex[v & 0xF];
        v >>= 4;
    } while (v != 0);
    out += "\\u{";
    while (n > 0) {
        out += digits[--n];
    }
    out += '}';
}

}  // namespace

std::string quote_config_key(std::string_view key) {
    // Keys read from config.json are valid UTF-8; anything else is shown the
    // way paths are, with U+FFFD.
    const std::string text = platform::utf8_lossy(key);
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        switch (c) {
            case U'\0':
                out += "\\0";
                // continue skips the general printable check below, since these characters already
                // have their escape.
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'"':
                out += "\\\"";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            default:
                break;
        }
        // A combining mark copied as is would render attached to the quote or the character before
        // it, so it is escaped even though it is printable.
        if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
            append_escaped(out, c);
        } else {
            // The original bytes from start up to i, which U8_NEXT has advanced past this code
            // point, are copied.
            out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    out += '"';
    return out;
}

std::string format_config_keys(const ConfigEnv& env) {
    std::string out = "[";
    bool first = true;
    for (const auto& [key, value] : env) {
        // A separator goes before every key except the first, so one key gives ["A"].
        if (!first) {
            out += ", ";
        }
        first = false;
        out += quote_config_key(key);
    }
    out += ']';
    return out;
}

}  // namespace halvane
