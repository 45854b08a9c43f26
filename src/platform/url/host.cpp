// Host parsing and serialisation: domains, IPv4, IPv6 and opaque hosts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/internal.h"
#include "platform/url/url.h"
#include "platform/utf8.h"

namespace halvane::platform::url_detail {
namespace {

// Any value above 2^32 - 1 is as good as another: callers only compare against bounds.
constexpr uint64_t kSaturated = uint64_t{1} << 40;

// These are the bytes no host may contain; opaque hosts are checked against this set alone.
bool is_forbidden_host_byte(unsigned char b) {
    switch (b) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Domains also refuse C0 controls, "%" and DEL. The check runs after percent-decoding and IDNA, so
// "%2F" in a special URL's host becomes "/" and fails.
bool is_forbidden_domain_byte(unsigned char b) {
    return is_forbidden_host_byte(b) || b <= 0x1f || b == '%' || b == 0x7f;
}

int hex_value(int c) {
    if (is_ascii_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Turns each "%" followed by two hex digits into that byte. Every other byte, including a "%"
// without two hex digits after it, is copied as it stands.
std::string percent_decode(std::string_view in) {
    if (in.find('%') == std::string_view::npos)
        return std::string(in);
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) &&
            is_ascii_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// The IPv4 number parser; nullopt is failure.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
    // A "0x" or "0X" prefix selects hex and a lone leading "0" selects octal. So "0x" by itself
    // and "0" both give 0, while "08" fails. Clamping to kSaturated keeps long digit runs from
    // wrapping.
    if (s.empty())
        return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char ch : s) {
        int digit;
        if (radix == 16 && is_ascii_hex(ch)) {
            digit = hex_value(ch);
        } else if (is_ascii_digit(ch) && ch - '0' < radix) {
            digit = ch - '0';
        } else {
            return std::nullopt;
        }
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        if (value > kSaturated)
            value = kSaturated;
    }
    return value;
}

// True when the last dot-separated part, after dropping one trailing dot, is all ASCII digits or
// parses as an IPv4 number such as "0x1f". An empty last part, as in "a..", gives false.
bool ends_in_a_number(std::string_view domain) {
    std::string_view s = domain;
    if (!s.empty() && s.back() == '.') {
        if (s.size() == 1)
            return false;  // a lone "." splits into one empty part
        s.remove_suffix(1);
    }
    const size_t dot = s.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
    if (!last.empty()) {
        bool digits = true;
        for (char ch : last)
            digits = digits && is_ascii_digit(ch);
        if (digits)
            return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view s) {
    if (!s.empty() && s.back() == '.' && s.size() > 1)
        s.remove_suffix(1);
    std::array<uint64_t, 4> numbers{};
    size_t count = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = s.find('.', start);
        const std::string_view part =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4)
            return std::nullopt;
        const auto n = parse_ipv4_number(part);
        if (!n)
            return std::nullopt;
        numbers[count++] = *n;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // Every part but the last must fit a byte, and the last fills the bytes left. With three parts
    // it must stay below 2^16, so "192.168.257" gives 192.168.1.1.
    const uint64_t last = numbers[count - 1];
    if (last >= (uint64_t{1} << (8 * (5 - count))))
        return std::nullopt;
    uint64_t ipv4 = last;
    // Leading parts fill the high bytes from the top: "0x7f.1" becomes 127 << 24 plus 1, that is
    // 127.0.0.1.
    for (size_t i = 0; i + 1 < count; ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t a) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((a >> shift) & 0xff);
        if (shift)
            out += '.';
    }
    return out;
}

// Reads up to eight 16-bit pieces, at most one "::" and an optional dotted IPv4 tail. compress
// records the piece index just after the "::", and that "::" always reserves at least one zero
// piece. So seven pieces plus "::" parse, while eight plus "::" fail.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    size_t p = 0;
    const size_t n = in.size();
    auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

    // A leading colon must be doubled. "::1" leaves slot 0 as the reserved zero and continues with
    // piece_index and compress both 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        compress = ++piece_index;
    }
    while (at(p) != -1) {
        if (piece_index == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1)
                return std::nullopt;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // At most four hex digits are read. A fifth leaves a hex digit at p, which is neither ".",
        // ":" nor the end, so it fails below.
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read belong to the IPv4 tail, so p steps back to re-read them as
            // decimal. The tail needs two free pieces, so piece_index may be at most 6.
            p -= static_cast<size_t>(length);
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_ascii_digit(at(p)))
                    return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const int number = at(p) - '0';
                    // A number that starts with 0 may not continue, so "01" fails while "0" is
                    // allowed. Any number above 255 fails at once.
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                address[piece_index] =
                    static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        } else if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    // Pieces written after the "::" move to the end, last first. For "1::2", compress is 2 and
    // piece_index is 3, so the one swap moves 2 from slot 2 to slot 7, giving 1:0:0:0:0:0:0:2.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is compressed.
    int compress = -1;
    // Starting best at 1 leaves a lone zero piece written out as "0". The strict comparison keeps
    // the earlier of two equally long runs.
    int best = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0)
            ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0)
            continue;
        ignore0 = false;
        // At i == 0 nothing has been written yet, so "::" is added; elsewhere the previous piece
        // already ended with ":". A run reaching slot 7 therefore ends the text in "::", as in
        // "[1::]".
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (a[i] >> shift) & 15;
            // Leading zero digits are dropped, but shift == 0 always writes the last digit, so a
            // zero piece prints as "0".
            if (digit || started || shift == 0) {
                out += hex[digit];
                started = true;
            }
        }
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

}  // namespace

Result<Host> parse_host(std::string_view input, bool not_special) {
    // "[" alone, or any text without a closing "]", fails. The stored text is the re-serialised
    // address, so "[0:0::1]" becomes "[::1]".
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return fail("invalid IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return fail("invalid IPv6 address");
        return Host{HostKind::ipv6, serialize_ipv6(*address)};
    }
    // For non-special URLs the host is opaque: forbidden bytes fail, other bytes go through
    // append_encoded with kC0Control, and empty input gives an empty host rather than an error.
    if (not_special) {
        std::string out;
        out.reserve(input.size());
        for (char ch : input) {
            const auto b = static_cast<unsigned char>(ch);
            if (is_forbidden_host_byte(b))
                return fail("invalid host");
            append_encoded(out, b, kC0Control);
        }
        if (out.empty())
            return Host{HostKind::empty, {}};
        return Host{HostKind::opaque, std::move(out)};
    }
    // Percent-decoding comes before IDNA. Bytes that are not valid UTF-8 after decoding are
    // replaced rather than refused.
    std::string domain = percent_decode(input);
    if (!is_valid_utf8(domain))
        domain = utf8_lossy(domain);
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return std::unexpected(ascii.error());
    for (char ch : *ascii) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(ch)))
            return fail("invalid host");
    }
    if (ends_in_a_number(*ascii)) {
        const auto ipv4 = parse_ipv4(*ascii);
        if (!ipv4)
            return fail("invalid IPv4 address");
        return Host{HostKind::ipv4, serialize_ipv4(*ipv4)};
    }
    return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace halvane::platform::url_detail

namespace halvane::platform {

// This public form inverts the flag and refuses an empty host for special URLs up front. It
// returns only the serialised text and drops the host kind.
Result<std::string> parse_host(std::string_view input, bool special) {
    if (special && input.empty())
        return fail("invalid host");
    auto host = url_detail::parse_host(input, !special);
    if (!host)
        return std::unexpected(host.error());
    return std::move(host->text);
}

}  // namespace halvane::platform
