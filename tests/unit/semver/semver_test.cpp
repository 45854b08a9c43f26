/*
 * Checks parse_semver, to_string and the two orderings of SemVer through accepted texts with round
 * trips, refusals with exact messages, and ascending chains. Precedence compares major, minor,
 * patch and pre-release and ignores build metadata. The full order behind <=> adds build metadata
 * as a last key after precedence. must_parse lets a case continue past a parse failure so the
 * remaining expectations still run.
 */
#include "platform/semver/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::platform {
namespace {

// Records a test failure on a bad text but returns a default SemVer, so the caller goes on and its
// field checks fail visibly instead of stopping.
SemVer must_parse(std::string_view text) {
    auto v = parse_semver(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
    return v.value_or(SemVer{});
}

struct ParseOk {
    std::string text;
    uint64_t major, minor, patch;
    std::vector<std::string> pre;
    std::vector<std::string> build;
};

TEST(SemVerParse, AcceptsStrictVersions) {
    // Core numbers must fit uint64_t, so 18446744073709551615 is the largest major, while a
    // numeric pre-release identifier may be longer, as the 23-digit case shows. Leading zeros are
    // accepted in an alphanumeric pre-release identifier such as 0A and anywhere in build metadata
    // such as 007.
    const std::vector<ParseOk> cases = {
        {"0.0.0", 0, 0, 0, {}, {}},
        {"1.1.5", 1, 1, 5, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"1.2.0-beta.1+build.5", 1, 2, 0, {"beta", "1"}, {"build", "5"}},
        {"1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
         1,
         0,
         0,
         {"alpha-a", "b-c-somethinglong"},
         {"build", "1-aef", "1-its-okay"}},
        {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
        {"1.0.0-0", 1, 0, 0, {"0"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0+0.build.1-rc.10000aaa-kk-0.1",
         1,
         0,
         0,
         {},
         {"0", "build", "1-rc", "10000aaa-kk-0", "1"}},
        {"1.1.5+007", 1, 1, 5, {}, {"007"}},  // leading zeros are fine in build metadata
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
        {"1.0.0-99999999999999999999999", 1, 0, 0, {"99999999999999999999999"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SemVer v = must_parse(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.pre, c.pre);
        EXPECT_EQ(v.build, c.build);
        EXPECT_EQ(v.to_string(), c.text);  // all of these are canonical already
    }
}

struct ParseFail {
    std::string text;
    std::string error;
};

TEST(SemVerParse, RefusesWithSpecificTexts) {
    // Messages quote the offending character, writing the control byte and the lone 0xFF byte as
    // \x with two upper-case hex digits. They name the part being parsed or just finished, so
    // 1,2.3 fails after major but 1..2 fails while parsing minor.
    const std::vector<ParseFail> cases = {
        {"", "empty string, expected a semantic version"},
        {"V1.2.0", "unexpected character 'V' while parsing major version number"},
        {"v1.2.0", "unexpected character 'v' while parsing major version number"},
        {" 1.2.0", "unexpected character ' ' while parsing major version number"},
        {"1.2.0 ", "unexpected character ' ' after patch version number"},
        {"01.2.0", "invalid leading zero in major version number"},
        {"1.02.0", "invalid leading zero in minor version number"},
        {"1.2.00", "invalid leading zero in patch version number"},
        {"1", "unexpected end of input after major version number"},
        {"1.2", "unexpected end of input after minor version number"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
        {"1..2", "unexpected character '.' while parsing minor version number"},
        {"1.2.3.4", "unexpected character '.' after patch version number"},
        {"1,2.3", "unexpected character ',' after major version number"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-a.00", "invalid leading zero in pre-release identifier"},
        {"1.2.3-a_b", "unexpected character '_' while parsing pre-release identifier"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"1.2.3+a..b", "empty identifier segment in build metadata"},
        {"1.2.3+a+b", "unexpected character '+' while parsing build metadata"},
        {"1.2.3-é", "unexpected character 'é' while parsing pre-release identifier"},
        {std::string("1.2.3-a\x01", 8),
         "unexpected character '\\x01' while parsing pre-release identifier"},
        {std::string("1.2.3+\xff"), "unexpected character '\\xFF' while parsing build metadata"},
        {"18446744073709551616.0.0", "value of major version number exceeds 18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_semver(c.text);
        ASSERT_FALSE(v.has_value()) << v->to_string();
        EXPECT_EQ(v.error().message, c.error);
    }
}

TEST(SemVerParse, RefusesEmbeddedNul) {
    // The explicit length 6 keeps the trailing NUL in the view; without it the view would end
    // before the NUL and 1.2.3 would parse.
    auto v = parse_semver(std::string_view("1.2.3\0", 6));
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, "unexpected character '\\x00' after patch version number");
}

// Each row is strictly increasing in the full order.
TEST(SemVerOrder, AscendingChains) {
    // Only neighbours are compared, in both directions and for inequality, so a chain of n
    // versions checks n-1 pairs.
    const std::vector<std::vector<std::string>> chains = {
        // precedence example of SemVer 2.0.0 item 11
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
        {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
        {"1.1.5-rc.1", "1.1.5", "1.1.5+1", "1.1.6-beta.1", "1.1.6"},
        // numeric parts by value, not bytes
        {"1.9.0", "1.10.0", "1.11.0", "9.0.0", "10.0.0"},
        {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-a"},
        // build metadata as the last key
        {"1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+a.1", "1.0.0+b"},
        {"1.0.0+1", "1.0.0+01", "1.0.0+001", "1.0.0+2"},
        {"1.0.0-rc.1+zzz", "1.0.0", "1.0.0+aaa"},  // precedence decides before build
        {"1.0.0+A", "1.0.0+B", "1.0.0+a"},         // byte order
    };
    // Build identifiers 1, 01 and 001 rise in that order although their values are equal, and
    // numeric pre-release identifiers beyond uint64_t still sort by value, below alphanumeric
    // ones.
    for (const auto& chain : chains) {
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            SemVer lower = must_parse(chain[i]);
            SemVer higher = must_parse(chain[i + 1]);
            EXPECT_TRUE(lower < higher) << chain[i] << " < " << chain[i + 1];
            EXPECT_TRUE(higher > lower) << chain[i + 1] << " > " << chain[i];
            EXPECT_FALSE(lower == higher);
        }
    }
}

TEST(SemVerOrder, PrecedenceIgnoresBuildButFullOrderDoesNot) {
    SemVer a = must_parse("1.1.5");
    SemVer b = must_parse("1.1.5+1");
    // 1.1.5 and 1.1.5+1 share precedence, yet <=> puts the version without build metadata first.
    EXPECT_EQ(compare_precedence(a, b), std::strong_ordering::equal);
    EXPECT_EQ(a <=> b, std::strong_ordering::less);
    EXPECT_EQ(must_parse("1.1.5") <=> must_parse("1.1.5"), std::strong_ordering::equal);
    EXPECT_EQ(must_parse("1.1.5-rc.1+x") <=> must_parse("1.1.5-rc.1+x"),
              std::strong_ordering::equal);
}

TEST(SemVerOrder, BuildComparison) {
    // compare_build ranks an empty list first and numeric identifiers by value, so 9 comes before
    // 10. Numeric identifiers come before alphanumeric ones, and a list that is a prefix of
    // another comes before it.
    EXPECT_EQ(compare_build({}, {"0"}), std::strong_ordering::less);
    EXPECT_EQ(compare_build({"9"}, {"10"}), std::strong_ordering::less);
    EXPECT_EQ(compare_build({"999"}, {"a"}), std::strong_ordering::less);
    EXPECT_EQ(compare_build({"a"}, {"a", "b"}), std::strong_ordering::less);
    EXPECT_EQ(compare_build({"x", "2"}, {"x", "2"}), std::strong_ordering::equal);
}

}  // namespace
}  // namespace halvane::platform
