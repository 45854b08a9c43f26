/*
 * Parses, prints and orders semantic versions. Parser walks the text once with a position cursor:
 * three dot-joined numbers, then an optional '-' pre-release list and '+' build list, each error
 * naming the character through describe_char and the part being read. The comparison helpers rank
 * identifiers numerically or by bytes, and operator<=> applies precedence first and build metadata
 * last so the order is total.
 */
#include "platform/semver/semver.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/utf8.h"

namespace halvane::platform {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// The character at `pos` as it reads in an error text: printable ASCII as is, a whole
// UTF-8 sequence when one starts here, any other byte as \xHH.
std::string describe_char(std::string_view text, size_t pos) {
    auto byte = static_cast<unsigned char>(text[pos]);
    // Printable ASCII is quoted as is; byte 0x07 becomes '\x07', whose six characters and NUL fit
    // in buf.
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("'") + text[pos] + "'";
    }
    // A lead byte from 0xC2 to 0xF4 gives a length of 2, 3 or 4, shown whole only if those bytes
    // pass is_valid_utf8; otherwise the single byte falls through to the \x form.
    if (byte >= 0xC2 && byte <= 0xF4) {
        size_t len = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (pos + len <= text.size() && is_valid_utf8(text.substr(pos, len))) {
            return "'" + std::string(text.substr(pos, len)) + "'";
        }
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "'\\x%02X'", byte);
    return buf;
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<SemVer> run() {
        if (text_.empty()) {
            return fail("empty string, expected a semantic version");
        }
        SemVer v;
        // Each step returns the first error it meets, so "1.x.0" reports only "unexpected
        // character 'x' while parsing minor version number".
        auto major = number("major");
        if (!major) {
            return std::unexpected(major.error());
        }
        v.major = *major;
        if (auto dot = expect_dot("major"); !dot) {
            return std::unexpected(dot.error());
        }
        auto minor = number("minor");
        if (!minor) {
            return std::unexpected(minor.error());
        }
        v.minor = *minor;
        if (auto dot = expect_dot("minor"); !dot) {
            return std::unexpected(dot.error());
        }
        auto patch = number("patch");
        if (!patch) {
            return std::unexpected(patch.error());
        }
        v.patch = *patch;

        // Only '-' right after the patch starts pre-release identifiers and only '+' starts build
        // metadata; anything else is left for the check below.
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
            auto pre = identifiers(true);
            if (!pre) {
                return std::unexpected(pre.error());
            }
            v.pre = std::move(*pre);
        }
        if (pos_ < text_.size() && text_[pos_] == '+') {
            ++pos_;
            auto build = identifiers(false);
            if (!build) {
                return std::unexpected(build.error());
            }
            v.build = std::move(*build);
        }
        // Leftover text is reported against the last part read, e.g. "1.2.3x" gives "unexpected
        // character 'x' after patch version number".
        if (pos_ < text_.size()) {
            const char* after = v.build.empty() ? (v.pre.empty() ? "patch version number"
                                                                 : "pre-release identifier")
                                                : "build metadata";
            return fail("unexpected character " + describe_char(text_, pos_) + " after " + after);
        }
        return v;
    }

  private:
    Result<uint64_t> number(const char* part) {
        const std::string what = std::string(part) + " version number";
        if (pos_ >= text_.size()) {
            return fail("unexpected end of input while parsing " + what);
        }
        if (!is_digit(text_[pos_])) {
            return fail("unexpected character " + describe_char(text_, pos_) + " while parsing " +
                        what);
        }
        size_t start = pos_;
        uint64_t value = 0;
        bool overflow = false;
        // Digits are still consumed after an overflow so that the leading-zero check and the error
        // cover the whole run.
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            auto digit = static_cast<uint64_t>(text_[pos_] - '0');
            // Checked before multiplying: value * 10 + digit fits in uint64_t only when value is
            // at most (max - digit) / 10.
            if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                overflow = true;
            } else {
                value = value * 10 + digit;
            }
            ++pos_;
        }
        // A leading zero is reported before an overflow; "00" and "0123" fail while "0" alone
        // passes.
        if (pos_ - start > 1 && text_[start] == '0') {
            return fail("invalid leading zero in " + what);
        }
        if (overflow) {
            return fail("value of " + what + " exceeds 18446744073709551615");
        }
        return value;
    }

    Status expect_dot(const char* part) {
        const std::string what = std::string(part) + " version number";
        if (pos_ >= text_.size()) {
            return fail("unexpected end of input after " + what);
        }
        if (text_[pos_] != '.') {
            return fail("unexpected character " + describe_char(text_, pos_) + " after " + what);
        }
        ++pos_;
        return {};
    }

    // Dot-separated identifiers up to '+' (pre-release) or the end.
    Result<std::vector<std::string>> identifiers(bool pre_release) {
        const char* what = pre_release ? "pre-release identifier" : "build metadata";
        std::vector<std::string> out;
        while (true) {
            size_t start = pos_;
            while (pos_ < text_.size() && is_identifier_char(text_[pos_])) {
                ++pos_;
            }
            std::string_view ident = text_.substr(start, pos_ - start);
            bool at_end = pos_ >= text_.size();
            char next = at_end ? '\0' : text_[pos_];
            // '+' ends only the pre-release list; in build metadata it is an unexpected character,
            // so "1.0.0+a+b" fails at the second '+'.
            bool ends_here = at_end || next == '.' || (pre_release && next == '+');
            if (!ends_here) {
                return fail("unexpected character " + describe_char(text_, pos_) +
                            " while parsing " + what);
            }
            if (ident.empty()) {
                return fail(std::string("empty identifier segment in ") + what);
            }
            // Leading zeros are refused only in numeric pre-release identifiers; build metadata
            // keeps "01" as written.
            if (pre_release && ident.size() > 1 && ident[0] == '0' && all_digits(ident)) {
                return fail("invalid leading zero in pre-release identifier");
            }
            out.emplace_back(ident);
            // The cursor stays on a '+' so run can start the build list there.
            if (at_end || next != '.') {
                return out;
            }
            ++pos_;  // the dot
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// Numeric identifiers of any length, by value: fewer significant digits first, then bytes.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        size_t i = 0;
        // Stops one short of the end so an all-zero identifier keeps a digit: "000" strips to "0".
        while (i + 1 < s.size() && s[i] == '0') {
            ++i;
        }
        return s.substr(i);
    };
    std::string_view sa = strip(a);
    std::string_view sb = strip(b);
    // With zeros gone, the longer digit string is larger, e.g. "10" beats "9"; equal lengths
    // compare bytewise, which for digits matches their values.
    if (sa.size() != sb.size()) {
        return sa.size() <=> sb.size();
    }
    if (auto c = sa.compare(sb); c != 0) {
        return c <=> 0;
    }
    // Equal values ("01" and "1" in build metadata): fewer leading zeros first, so that
    // the order stays total.
    return a.size() <=> b.size();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool na = all_digits(a);
    bool nb = all_digits(b);
    if (na && nb) {
        return compare_numeric(a, b);
    }
    // A numeric identifier ranks below an alphanumeric one, so "1" sorts before "alpha".
    if (na != nb) {
        return na ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier_lists(const std::vector<std::string>& a,
                                              const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a[i], b[i]); c != 0) {
            return c;
        }
    }
    // When one list is a prefix of the other the shorter comes first: "alpha" before "alpha.1".
    return a.size() <=> b.size();
}

void append_joined(std::string& out, const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += '.';
        }
        out += parts[i];
    }
}

}  // namespace

std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // A prefix is written only for a non-empty list, so 1.2.3 without identifiers prints with no
    // '-' or '+'.
    if (!pre.empty()) {
        out += '-';
        append_joined(out, pre);
    }
    if (!build.empty()) {
        out += '+';
        append_joined(out, build);
    }
    return out;
}

Result<SemVer> parse_semver(std::string_view text) {
    return Parser(text).run();
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) {
        return c;
    }
    if (auto c = a.minor <=> b.minor; c != 0) {
        return c;
    }
    if (auto c = a.patch <=> b.patch; c != 0) {
        return c;
    }
    // A version with a pre-release sorts before the same version without one.
    if (a.pre.empty() != b.pre.empty()) {
        // For example 1.0.0-alpha ranks below 1.0.0, whose list is empty.
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    return compare_identifier_lists(a.pre, b.pre);
}

std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    return compare_identifier_lists(a, b);
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    // Build metadata decides only on equal precedence, so 1.0.0+a orders before 1.0.0+b though
    // compare_precedence calls them equal.
    if (auto c = compare_precedence(a, b); c != 0) {
        return c;
    }
    return compare_build(a.build, b.build);
}

}  // namespace halvane::platform
