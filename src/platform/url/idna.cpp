// Domain to ASCII: UTS #46 processing as the URL Standard sets it (non-transitional,
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and CheckJoiners on).
//
// An all-ASCII domain is only lower-cased: it never fails. Otherwise each label goes through
// libidn2, which supplies the UTS #46 mapping, normalisation and validity but also applies
// rules of IDNA2008 that UTS #46 lacks here: hyphen positions, DNS lengths, the A-label round
// trip and the DISALLOWED set. Each of those verdicts is worked around below, and the few
// entries its table predates are mapped first. Punycode is our own.

#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/internal.h"
#include "platform/url/url.h"

namespace halvane::platform {
namespace {

using url_detail::ascii_lower;

// Punycode takes time that grows with a label's length times its distinct code points, and
// long labels cost many libidn2 calls; a domain that needs more work than this fails, which
// keeps any host cheap. A DNS name holds at most 253 octets, so no real one comes near it.
constexpr size_t kWorkBudget = size_t{1} << 22;

// What one libidn2 call counts for, besides its length.
constexpr size_t kLookupCost = 256;

// The work left for one domain.
struct Work {
    size_t left = kWorkBudget;
    bool spend(size_t amount) {
        if (amount > left)
            return false;
        left -= amount;
        return true;
    }
};

// How deep an A-label check may recurse into mapping its own decoded form.
constexpr int kMaxDepth = 2;

std::u32string utf8_to_u32(std::string_view s) {  // input is valid UTF-8
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b < 0xe0) {
            cp = b & 0x1f;
            len = 2;
        } else if (b < 0xf0) {
            cp = b & 0x0f;
            len = 3;
        } else {
            cp = b & 0x07;
            len = 4;
        }
        for (size_t k = 1; k < len && i + k < s.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        }
        out += cp;
        i += len;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

std::string u32_to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s)
        append_utf8(out, cp);
    return out;
}

bool is_ascii(std::string_view s) {
    for (char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80)
            return false;
    }
    return true;
}

bool is_ascii(std::u32string_view s) {
    for (char32_t cp : s) {
        if (cp >= 0x80)
            return false;
    }
    return true;
}

bool has_ace_prefix(std::string_view s) {
    return s.size() >= 4 && ascii_lower(s[0]) == 'x' && ascii_lower(s[1]) == 'n' && s[2] == '-' &&
           s[3] == '-';
}

// --- Punycode (RFC 3492) ---

constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;
constexpr uint32_t kMaxInt = std::numeric_limits<uint32_t>::max();

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias) {
    if (k <= bias)
        return kTMin;
    if (k >= bias + kTMax)
        return kTMax;
    return k - bias;
}

char encode_digit(uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::string> punycode_encode(std::u32string_view input, Work& work) {
    std::u32string distinct;
    for (char32_t cp : input) {
        if (cp >= 0x80)
            distinct += cp;
    }
    std::sort(distinct.begin(), distinct.end());
    const auto kinds =
        static_cast<size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    if (!work.spend(input.size() * (kinds + 1)))
        return std::nullopt;
    std::string out;
    for (char32_t cp : input) {
        if (cp < 0x80)
            out += static_cast<char>(cp);
    }
    const auto b = static_cast<uint32_t>(out.size());
    uint32_t h = b;
    if (b > 0)
        out += '-';
    uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (h < input.size()) {
        uint32_t m = kMaxInt;
        for (char32_t cp : input) {
            if (cp >= n && cp < m)
                m = cp;
        }
        if ((m - n) > (kMaxInt - delta) / (h + 1))
            return std::nullopt;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t cp : input) {
            if (cp < n && ++delta == 0)
                return std::nullopt;
            if (cp == n) {
                uint32_t q = delta;
                for (uint32_t k = kBase;; k += kBase) {
                    const uint32_t t = threshold(k, bias);
                    if (q < t)
                        break;
                    out += encode_digit(t + (q - t) % (kBase - t));
                    q = (q - t) / (kBase - t);
                }
                out += encode_digit(q);
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input, Work& work) {
    // Each decoded code point is an insertion into what came before.
    if (!work.spend(input.size() * input.size() + 1))
        return std::nullopt;
    std::u32string out;
    const size_t last_dash = input.rfind('-');
    size_t in = 0;
    if (last_dash != std::string_view::npos) {
        for (size_t j = 0; j < last_dash; ++j) {
            if (static_cast<unsigned char>(input[j]) >= 0x80)
                return std::nullopt;
            out += static_cast<char32_t>(input[j]);
        }
        in = last_dash + 1;
    }
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (in < input.size()) {
        const uint32_t old_i = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= input.size())
                return std::nullopt;
            const char ch = input[in++];
            uint32_t digit;
            if (ch >= 'a' && ch <= 'z') {
                digit = static_cast<uint32_t>(ch - 'a');
            } else if (ch >= 'A' && ch <= 'Z') {
                digit = static_cast<uint32_t>(ch - 'A');
            } else if (ch >= '0' && ch <= '9') {
                digit = static_cast<uint32_t>(ch - '0') + 26;
            } else {
                return std::nullopt;
            }
            if (digit > (kMaxInt - i) / w)
                return std::nullopt;
            i += digit * w;
            const uint32_t t = threshold(k, bias);
            if (digit < t)
                break;
            if (w > kMaxInt / (kBase - t))
                return std::nullopt;
            w *= kBase - t;
        }
        const auto count = static_cast<uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, count, old_i == 0);
        if (i / count > kMaxInt - n)
            return std::nullopt;
        n += i / count;
        i %= count;
        if (n < 0x80 || n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff))
            return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

// --- UTS #46 through libidn2 ---

// UTS #46 entries that changed after the table libidn2 was built with (Unicode 15.1 dropped
// the IDNA2003 compatibility exceptions): mapped here first. 0 means ignored.
struct Remap {
    char32_t from;
    char32_t to;
};
constexpr Remap kNewerMappings[] = {
    {0x04c0, 0x04cf},   // CYRILLIC LETTER PALOCHKA
    {0x180e, 0},        // MONGOLIAN VOWEL SEPARATOR
    {0x1e9e, 0x00df},   // LATIN CAPITAL LETTER SHARP S
    {0x206b, 0},        // ACTIVATE SYMMETRIC SWAPPING
    {0x2183, 0x2184},   // ROMAN NUMERAL REVERSED ONE HUNDRED
    {0x2f868, 0x36fc},  // CJK COMPATIBILITY IDEOGRAPH-2F868
};

std::u32string apply_newer_mappings(std::u32string_view label) {
    std::u32string out;
    out.reserve(label.size());
    for (char32_t cp : label) {
        bool done = false;
        for (const Remap& r : kNewerMappings) {
            if (cp == r.from) {
                if (r.to)
                    out += r.to;
                done = true;
                break;
            }
        }
        if (!done)
            out += cp;
    }
    return out;
}

// Scripts written right to left (and their presentation forms), where the Bidi rule applies.
bool is_rtl_block(char32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08ff) || (cp >= 0xfb1d && cp <= 0xfdff) ||
           (cp >= 0xfe70 && cp <= 0xfefe) || (cp >= 0x10800 && cp <= 0x10fff) ||
           (cp >= 0x1e800 && cp <= 0x1efff);
}

int lookup(std::u32string_view piece, int flags, std::string& out, Work& work) {
    if (!work.spend(kLookupCost + piece.size()))
        return IDN2_TOO_BIG_DOMAIN;
    const std::string utf8 = u32_to_utf8(piece);
    uint8_t* result = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), &result, flags);
    if (rc == IDN2_OK) {
        out.assign(reinterpret_cast<const char*>(result));
        idn2_free(result);
    }
    return rc;
}

std::optional<std::u32string> to_unicode(const std::string& ascii, Work& work) {
    if (has_ace_prefix(ascii))
        return punycode_decode(std::string_view(ascii).substr(4), work);
    std::u32string result;
    for (char ch : ascii)
        result += static_cast<char32_t>(ch);
    return result;
}

// Stand-ins for the deviation letters U+00DF and U+03C2 while libidn2 maps in transitional
// mode: valid lower-case letters that nothing maps to and that compose with nothing.
constexpr char32_t kSharpSStandIn = 0x0138, kFinalSigmaStandIn = 0x01aa;

// libidn2's non-transitional mode also applies IDNA2008's DISALLOWED set, which refuses
// code points UTS #46 keeps valid (symbols such as U+2665). Its transitional mode checks
// UTS #46 validity instead, but it differs on the deviation characters and skips the Bidi
// and joiner rules; so it stands in only for labels without right-to-left characters or
// joiners, with the two deviation letters swapped for stand-ins and back.
std::optional<std::u32string> map_transitional(std::u32string_view piece, int& rc, Work& work) {
    std::u32string swapped(piece);
    for (char32_t& cp : swapped) {
        if (is_rtl_block(cp) || cp == 0x200c || cp == 0x200d || cp == kSharpSStandIn ||
            cp == kFinalSigmaStandIn) {
            return std::nullopt;
        }
        if (cp == 0xdf)
            cp = kSharpSStandIn;
        if (cp == 0x3c2)
            cp = kFinalSigmaStandIn;
    }
    std::string ascii;
    rc = lookup(swapped, IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP, ascii, work);
    if (rc != IDN2_OK)
        return std::nullopt;
    auto mapped = to_unicode(ascii, work);
    if (!mapped)
        return std::nullopt;
    for (char32_t& cp : *mapped) {
        if (cp == kSharpSStandIn)
            cp = 0xdf;
        if (cp == kFinalSigmaStandIn)
            cp = 0x3c2;
    }
    return mapped;
}

// One run of code points through libidn2's mapping and checks, as Unicode.
std::optional<std::u32string> map_piece(std::u32string_view piece, int& rc, Work& work) {
    // Its A-label round trip refuses ASCII other than letters, digits and hyphens, which
    // UTS #46 without STD3 rules keeps; A-labels are checked here instead.
    std::string ascii;
    rc = lookup(piece, IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP, ascii, work);
    if (rc == IDN2_OK)
        return to_unicode(ascii, work);
    if (rc == IDN2_DISALLOWED)
        return map_transitional(piece, rc, work);
    return std::nullopt;
}

std::optional<std::string> label_to_ascii(std::u32string_view label, int depth, Work& work);

// An ASCII label starting with "xn--" is valid when it decodes to a non-ASCII label that is
// already in mapped form.
bool valid_a_label(std::string_view lower, int depth, Work& work) {
    if (depth >= kMaxDepth)
        return false;
    const auto decoded = punycode_decode(lower.substr(4), work);
    if (!decoded || decoded->empty() || is_ascii(*decoded))
        return false;
    const auto again = label_to_ascii(*decoded, depth + 1, work);
    return again && *again == lower;
}

std::optional<std::string> finish_label(std::u32string_view mapped, int depth, Work& work) {
    if (is_ascii(mapped)) {
        std::string s = u32_to_utf8(mapped);
        if (has_ace_prefix(s) && !valid_a_label(s, depth, work))
            return std::nullopt;
        return s;
    }
    if (mapped.size() >= 4 && mapped[0] == 'x' && mapped[1] == 'n' && mapped[2] == '-' &&
        mapped[3] == '-') {
        return std::nullopt;
    }
    const auto encoded = punycode_encode(mapped, work);
    if (!encoded)
        return std::nullopt;
    return "xn--" + *encoded;
}

bool is_ascii_alnum(char32_t cp) {
    return cp < 0x80 && (url_detail::is_ascii_alpha(static_cast<int>(cp)) ||
                         url_detail::is_ascii_digit(static_cast<int>(cp)));
}

// Letters that never join the code point before them under normalisation (no canonical
// composition has them as its second part), so a label may be cut in front of them.
bool starts_a_chunk(char32_t cp) {
    return (cp >= 0x00c0 && cp <= 0x024f) || (cp >= 0x0370 && cp <= 0x03ff) ||
           (cp >= 0x0400 && cp <= 0x0482) || (cp >= 0x048a && cp <= 0x04ff) ||
           (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30a1 && cp <= 0x30fa) ||
           (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x4e00 && cp <= 0x9fff) ||
           (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0x1f300 && cp <= 0x1faff);
}

// Short enough that libidn2's Punycode of a chunk stays within a DNS label.
constexpr size_t kChunkCodePoints = 8;

// A label that libidn2 refused for IDNA2008 rules that UTS #46 does not have here (hyphen
// positions, DNS lengths): each run of non-ASCII code points (with the letter or digit before
// it, which it may combine with, and cut into chunks where that is safe) is mapped on its
// own, ASCII is kept (lower-cased), and the whole is encoded. The pieces lose the label-wide
// Bidi rule, so labels with right-to-left characters are never split.
std::optional<std::string> label_to_ascii_piecewise(std::u32string_view label, int depth,
                                                    Work& work) {
    for (char32_t cp : label) {
        if (is_rtl_block(cp))
            return std::nullopt;
    }
    std::u32string mapped;
    size_t i = 0;
    while (i < label.size()) {
        if (label[i] < 0x80 &&
            (i + 1 == label.size() || label[i + 1] < 0x80 || !is_ascii_alnum(label[i]))) {
            mapped += static_cast<char32_t>(ascii_lower(static_cast<char>(label[i])));
            ++i;
            continue;
        }
        const size_t start = i;
        if (label[i] < 0x80)
            ++i;
        while (i < label.size() && label[i] >= 0x80 &&
               !(i - start >= kChunkCodePoints && starts_a_chunk(label[i]))) {
            ++i;
        }
        int rc = 0;
        const auto piece = map_piece(label.substr(start, i - start), rc, work);
        if (!piece)
            return std::nullopt;
        mapped += *piece;
    }
    return finish_label(mapped, depth, work);
}

std::optional<std::string> label_to_ascii(std::u32string_view label, int depth, Work& work) {
    if (is_ascii(label)) {
        std::string s;
        for (char32_t cp : label)
            s += ascii_lower(static_cast<char>(cp));
        if (has_ace_prefix(s) && !valid_a_label(s, depth, work))
            return std::nullopt;
        return s;
    }
    // libidn2 reads C strings; a NUL would end the label early. Nothing maps it away, and the
    // host parser refuses it in a domain anyway.
    if (label.find(U'\0') != std::u32string_view::npos)
        return std::nullopt;
    if (has_ace_prefix(u32_to_utf8(label.substr(0, 4))))
        return std::nullopt;
    const std::u32string premapped = apply_newer_mappings(label);
    if (is_ascii(premapped))
        return label_to_ascii(premapped, depth, work);
    int rc = 0;
    const auto mapped = map_piece(premapped, rc, work);
    if (mapped)
        return finish_label(*mapped, depth, work);
    if (rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND || rc == IDN2_TOO_BIG_LABEL ||
        rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_PUNYCODE_BIG_OUTPUT) {
        return label_to_ascii_piecewise(premapped, depth, work);
    }
    return std::nullopt;
}

bool is_label_separator(char32_t cp) {
    return cp == '.' || cp == 0x3002 || cp == 0xff0e || cp == 0xff61;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (is_ascii(domain)) {
        std::string out(domain);
        for (char& ch : out)
            ch = ascii_lower(ch);
        if (out.empty())
            return fail("invalid domain");
        return out;
    }
    const std::u32string cps = utf8_to_u32(domain);
    std::string out;
    out.reserve(domain.size());
    Work work;
    size_t start = 0;
    for (size_t i = 0; i <= cps.size(); ++i) {
        if (i < cps.size() && !is_label_separator(cps[i]))
            continue;
        const auto label =
            label_to_ascii(std::u32string_view(cps).substr(start, i - start), 0, work);
        if (!label)
            return fail("invalid domain");
        out += *label;
        if (i < cps.size())
            out += '.';
        start = i + 1;
    }
    if (out.empty())
        return fail("invalid domain");
    return out;
}

}  // namespace halvane::platform
